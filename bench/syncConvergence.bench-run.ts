// The long run of the seeded convergence test: many seeds, more devices and edits than `make test`
// runs. Records the time to converge after the last edit and the edits lost (there must be none).
// Run: `npx vitest run --config bench/syncConvergence.config.ts` (SYNC_RUNS, SYNC_DEVICES, SYNC_EDITS).
import { cpus, loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { afterAll, expect, it, vi } from "vitest";
import { type ConvergenceResult, runConvergence } from "../app/cloud/testing/convergenceRun";
import { markdownTable, recordSection } from "./resultsFile";

const RUNS = Number(process.env.SYNC_RUNS ?? 300);
const DEVICES = Number(process.env.SYNC_DEVICES ?? 4);
const EDITS = Number(process.env.SYNC_EDITS ?? 150);
const FIRST_SEED = Number(process.env.SYNC_FIRST_SEED ?? 1000);
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));
const results: ConvergenceResult[] = [];

it(`converges in ${RUNS} seeded runs of ${DEVICES} devices and ${EDITS} edits`, async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  for (let seed = FIRST_SEED; seed < FIRST_SEED + RUNS; seed++) {
    vi.useFakeTimers({ now: 1_000_000 });
    try {
      results.push(await runConvergence(seed, { devices: DEVICES, edits: EDITS }));
    } finally {
      vi.useRealTimers();
    }
  }
  const failed = results.filter((r) => r.settleMs === null || r.lost.length > 0);
  expect(failed.map((r) => ({ seed: r.seed, settled: r.settleMs !== null, lost: r.lost }))).toEqual([]);
});

afterAll(async () => {
  if (results.length === 0) return;
  const settled = results.flatMap((r) => (r.settleMs === null ? [] : [r.settleMs])).sort((a, b) => a - b);
  const at = (p: number) => settled[Math.min(settled.length - 1, Math.floor((p / 100) * settled.length))] ?? 0;
  const table = markdownTable(
    [
      "runs",
      "devices",
      "edits per run",
      "never settled",
      "edits lost",
      "settle p50 ms",
      "settle p99 ms",
      "settle max ms",
    ],
    [
      [
        String(results.length),
        String(DEVICES),
        String(EDITS),
        String(results.length - settled.length),
        String(results.reduce((sum, r) => sum + r.lost.length, 0)),
        String(at(50)),
        String(at(99)),
        String(settled.at(-1) ?? 0),
      ],
    ],
  );
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npx vitest run --config bench/syncConvergence.config.ts\` (seeds ${FIRST_SEED} to ${FIRST_SEED + RUNS - 1}); ${cpus().length} cores, load average ${loadavg()[0]?.toFixed(1)}.`,
    "",
    "The program's household synchronisers on several devices over a fake cloud on fake timers: requests and live deliveries take 5 to 255 ms, one live delivery in ten is lost and one in ten arrives twice, a device goes offline for 1 to 8 s after one edit in twelve and restarts (losing a push still waiting for its quiet spell) after one in twenty. Edits are random additions, renames, ticks and deletes of shopping items, edits of the monthly income, and additions and renames of a goal's milestones, one every 0 to 1.5 s on a random device. After the last edit every device comes back online; _settle_ is the fake time until every device holds the cloud's copy. A lost live delivery with nothing after it is caught by the 30 s version check, which sets the upper figures. _Edits lost_ counts edits whose effect is missing at the end without a later edit of the same field, or a delete, to explain it.",
    "",
    table,
  ].join("\n");
  await recordSection(RESULTS_FILE, "## Sync convergence", body);
});
