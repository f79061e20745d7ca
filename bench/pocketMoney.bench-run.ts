// Times the pocket money figures on the five-year document, whose chore log is turned into the
// ledger a family would have kept: every tick earned at the rate of its day, a payout of each
// child's balance every Saturday. Records the figures in RESULTS.md; a measurement, not a test.
import { cpus, loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { toggleChoreToday } from "../app/chores/chores";
import { balanceOf, balances, ledgerOf, totalOwed } from "../app/chores/ledger";
import { earningFor } from "../app/chores/rates";
import { parseDateText } from "../app/state/dates";
import type { FamilyState, LedgerEntry, PocketRate } from "../app/state/types";
import { largeDocument } from "../e2e/support/largeDocument";
import { markdownTable, median, recordSection } from "./resultsFile";

const RUNS = 200;
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));

/** The family's ledger over the whole history; rates change twice, and the youngest earns at her own. */
function withLedger(doc: FamilyState): FamilyState {
  const [, , zoe, , ada] = doc.members;
  const rate = (from: string, centsPerPoint: number, memberId?: string): PocketRate => ({
    id: `rate-${from}-${memberId ?? "family"}`,
    ...(memberId ? { memberId } : {}),
    centsPerPoint,
    from,
    setAt: `${from}T08:00:00.000Z`,
  });
  const rates = [rate("2021-07-01", 5), rate("2023-09-01", 8), rate("2025-01-01", 10), rate("2022-01-01", 3, ada?.id)];
  const priced: FamilyState = { ...doc, pocketMoney: { rates, ledger: [] } };
  const ledger: LedgerEntry[] = [];
  const owed = new Map<string, number>();
  let lastDate = "";
  for (const tick of doc.choreLog) {
    if (tick.date !== lastDate && parseDateText(tick.date)?.getDay() === 6) {
      for (const [memberId, cents] of owed) {
        if (cents <= 0) continue;
        ledger.push({
          id: `payout-${memberId}-${tick.date}`,
          memberId,
          kind: "payout",
          cents: -cents,
          date: tick.date,
          note: "Pocket money",
          recordedBy: doc.members[0]?.id ?? "",
        });
        owed.set(memberId, 0);
      }
    }
    lastDate = tick.date;
    const title = doc.chores.find((c) => c.id === tick.choreId)?.title ?? "";
    const earning = earningFor(priced, tick, title);
    if (!earning) continue;
    ledger.push(earning);
    owed.set(tick.memberId, (owed.get(tick.memberId) ?? 0) + earning.cents);
  }
  if (zoe) {
    ledger.push({
      id: "bonus",
      memberId: zoe.id,
      kind: "bonus",
      cents: 500,
      date: "2026-06-30",
      note: "Report card",
      recordedBy: doc.members[0]?.id ?? "",
    });
  }
  return { ...doc, pocketMoney: { rates, ledger } };
}

function timed(runs: number, prepare: () => FamilyState, work: (doc: FamilyState) => unknown): number[] {
  const times: number[] = [];
  for (let run = 0; run < runs; run++) {
    const doc = prepare();
    const start = performance.now();
    work(doc);
    times.push(performance.now() - start);
  }
  return times;
}

it("computes balances on the five-year document", async () => {
  const doc = withLedger(largeDocument());
  const pocketMoney = doc.pocketMoney ?? { rates: [], ledger: [] };
  // A fresh ledger array each run: the cache by array never answers, as after every change.
  const fresh = () => ({ ...doc, pocketMoney: { ...pocketMoney, ledger: pocketMoney.ledger.slice() } });
  const kid = doc.members[2]?.id ?? "";
  const rows: [string, number[]][] = [
    ["every member's balance, `balances`", timed(RUNS, fresh, balances)],
    ["one balance, `balanceOf`", timed(RUNS, fresh, (d) => balanceOf(d, kid))],
    ["what the family owes, `totalOwed`", timed(RUNS, fresh, totalOwed)],
    ["one member's ledger, newest first, `ledgerOf`", timed(RUNS, fresh, (d) => ledgerOf(d, kid, "all"))],
    [
      "a tick that earns, `toggleChoreToday`",
      timed(
        RUNS,
        () => doc,
        (d) => toggleChoreToday(d, d.chores[0]?.id ?? "", new Date(2026, 6, 1, 12)),
      ),
    ],
  ];
  const format = (ms: number) => ms.toFixed(3);
  const p95 = (times: number[]) => times.toSorted((a, b) => a - b)[Math.floor(times.length * 0.95)] ?? 0;
  const table = markdownTable(
    ["operation", "median (ms)", "p95 (ms)", "max (ms)", "first run (ms)"],
    rows.map(([name, times]) => [
      name,
      format(median(times)),
      format(p95(times)),
      format(Math.max(...times)),
      format(times[0] ?? 0),
    ]),
  );
  const kinds = new Map<string, number>();
  for (const entry of pocketMoney.ledger) kinds.set(entry.kind, (kinds.get(entry.kind) ?? 0) + 1);
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npm run bench:pocket-money\`, which rewrites this section, in Node ${process.version} on ${cpus().length} cores (one-minute load average ${loadavg()[0]?.toFixed(1)} at the end).`,
    "",
    `The five-year document of e2e/support/largeDocument.ts with a ledger made from its chore log: ${pocketMoney.ledger.length.toLocaleString("en-US")} entries (${[...kinds].map(([k, n]) => `${n.toLocaleString("en-US")} ${k}`).join(", ")}), every tick earned at the rate of its day (three family rates and one child's own), each child's balance paid out every Saturday. ${RUNS} runs each; every run sums a new ledger array, so no cached sum answers. The first run is the code's first, before the engine has optimised it; the max is most often a garbage collection.`,
    "",
    table,
  ].join("\n");
  await recordSection(RESULTS_FILE, "## Pocket money balances", body);
  expect(balances(doc).size).toBeGreaterThan(0);
});
