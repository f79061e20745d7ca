// Sync latency between two devices through localcloud: an edit on device A until device B holds
// it, through the program's own household synchroniser (its send delay included), two
// supabase-js clients standing in for the two devices. Records its section of RESULTS.md.
import { cpus, loadavg, totalmem } from "node:os";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import { changeCloudOn, subscribeChangeRows } from "../app/cloud/changes/changeCloud";
import { SEND_DELAY_MS } from "../app/cloud/changes/changeSync";
import { type HouseholdCloud, HouseholdSync } from "../app/cloud/householdSync";
import { householdsOn } from "../app/cloud/households";
import { labelled, labelOf, withLabel } from "../app/cloud/testing/fakeTables";
import { type Household, systemClock } from "../app/cloud/types";
import { createDocumentHolder, type DocumentHolder } from "../app/state/holder";
import type { FamilyState } from "../app/state/types";
import { largeDocument } from "../e2e/support/largeDocument";
import { type LocalCloud, startLocalCloud } from "../localcloud/launch";
import { type SignedIn, signIn } from "../localcloud/tests/clients";
import { markdownTable, recordSection } from "./resultsFile";

const EDITS = Number(process.env.SYNC_BENCH_EDITS ?? 200);
const LARGE_EDITS = Number(process.env.SYNC_BENCH_LARGE_EDITS ?? 50);
const EDIT_INTERVAL_MS = 2000;
const GIVE_UP_MS = 10_000;
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));
const HEADING = "## Sync latency";

interface Device {
  holder: DocumentHolder;
  engine: HouseholdSync;
  /** How long each of this device's pushes (the conditional write of the whole document) took. */
  pushTimes: number[];
}

function startDevice(signedIn: SignedIn, household: Household, doc: FamilyState): Device {
  const getClient = () => Promise.resolve(signedIn.client);
  const pushTimes: number[] = [];
  const households = householdsOn(getClient);
  const cloud: HouseholdCloud = {
    findMyHousehold: households.findMyHousehold,
    leaveHousehold: households.leaveHousehold,
    subscribeChanges: (householdId, listener) => subscribeChangeRows(getClient, householdId, listener),
    householdChanges: (householdId, userId) => {
      const changes = changeCloudOn(getClient, householdId, userId);
      const timed =
        <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
        async (...args: A): Promise<R> => {
          const start = performance.now();
          const outcome = await call(...args);
          pushTimes.push(performance.now() - start);
          return outcome;
        };
      return { ...changes, push: timed(changes.push), whole: { ...changes.whole, push: timed(changes.whole.push) } };
    },
  };
  const holder = createDocumentHolder({ load: () => doc, save: () => {} });
  const engine = new HouseholdSync(cloud, systemClock, holder);
  engine.setUser({ user: { id: signedIn.userId, email: signedIn.email }, loading: false });
  engine.setHousehold(household);
  return { holder, engine, pushTimes };
}

async function until(condition: () => boolean, what: string, limitMs = GIVE_UP_MS): Promise<void> {
  const start = performance.now();
  while (!condition()) {
    if (performance.now() - start > limitMs) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/** When device B holds the given label, or null when it never does. */
function arrival(device: Device, label: string): Promise<number | null> {
  return new Promise((resolve) => {
    const timeout = setTimeout(() => {
      stop();
      resolve(null);
    }, GIVE_UP_MS);
    const stop = device.holder.subscribe(() => {
      if (labelOf(device.holder.current) !== label) return;
      clearTimeout(timeout);
      stop();
      resolve(performance.now());
    });
  });
}

function percentile(sorted: readonly number[], p: number): number {
  const index = Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1);
  return sorted[Math.max(0, index)] ?? Number.NaN;
}

interface Row {
  document: string;
  bytes: number;
  latencies: number[];
  /** For each edit that never reached device B: the latency of the edit before it (null if that was lost too). */
  lostAfter: (number | null)[];
  pushTimes: number[];
}

let cloud: LocalCloud;
const rows: Row[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
});

afterAll(async () => {
  await cloud?.stop();
});

async function measure(name: string, base: FamilyState, edits: number): Promise<Row> {
  const [ann, ben] = [await signIn(cloud), await signIn(cloud)];
  const household = await householdsOn(() => Promise.resolve(ann.client)).createHousehold(`Bench ${name}`, ann.userId);
  await householdsOn(() => Promise.resolve(ben.client)).joinHousehold(household.invite_code ?? "", ben.userId);

  const shared = { ...base, sharing: { active: true } };
  const a = startDevice(ann, household, withLabel(shared, "start"));
  await until(() => a.engine.status === "ready" && a.pushTimes.length > 0, "device A's first copy");
  const b = startDevice(ben, household, withLabel(shared, "other"));
  await until(() => labelOf(b.holder.current) === "start" && b.engine.status === "ready", "device B's first pull");
  // Let both channels finish joining and the first pulls' push-backs settle.
  await new Promise((resolve) => setTimeout(resolve, 3000));

  const latencies: number[] = [];
  const lostAfter: (number | null)[] = [];
  let previous: number | null = null;
  a.pushTimes.length = 0;
  for (let i = 0; i < edits; i++) {
    const label = `edit ${i}`;
    const arrived = arrival(b, label);
    const editedAt = performance.now();
    a.holder.update((d) => withLabel(d, label));
    const at = await arrived;
    const latency = at === null ? null : at - editedAt;
    if (latency === null) lostAfter.push(previous);
    else latencies.push(latency);
    previous = latency;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, EDIT_INTERVAL_MS - (performance.now() - editedAt))));
  }
  a.engine.dispose();
  b.engine.dispose();
  await ann.client.removeAllChannels();
  await ben.client.removeAllChannels();
  return {
    document: name,
    bytes: Buffer.byteLength(JSON.stringify(base)),
    latencies,
    lostAfter,
    pushTimes: [...a.pushTimes],
  };
}

it(`measures ${EDITS} edits from device A to device B`, async () => {
  rows.push(await measure("small (a new family)", labelled("start", { active: true }), EDITS));
  rows.push(
    await measure("one year of a family", { ...largeDocument({ scale: 0.2 }), sharing: { active: true } }, LARGE_EDITS),
  );
  await record(rows);
  // Every edit must arrive: nothing is dropped as an echo any more.
  for (const row of rows) expect(row.lostAfter).toEqual([]);
});

async function record(measured: readonly Row[]): Promise<void> {
  const ms = (value: number) => value.toFixed(0);
  const table = markdownTable(
    [
      "document",
      "JSON size",
      "edits",
      "p50 ms",
      "p99 ms",
      "min ms",
      "max ms",
      "p50 beyond the send delay",
      "write p50 ms",
      "never arrived",
    ],
    measured.map((row) => {
      const sorted = [...row.latencies].sort((x, y) => x - y);
      const p50 = percentile(sorted, 50);
      return [
        row.document,
        `${(row.bytes / 1024).toFixed(0)} KiB`,
        String(row.latencies.length + row.lostAfter.length),
        ms(p50),
        ms(percentile(sorted, 99)),
        ms(sorted[0] ?? Number.NaN),
        ms(sorted.at(-1) ?? Number.NaN),
        ms(p50 - SEND_DELAY_MS),
        ms(
          percentile(
            [...row.pushTimes].sort((x, y) => x - y),
            50,
          ),
        ),
        String(row.lostAfter.length),
      ];
    }),
  );
  const lostNotes = measured
    .filter((row) => row.lostAfter.length > 0)
    .map(
      (row) =>
        `${row.document}: ${row.lostAfter.length} edit(s) never arrived; the edit before each took ${row.lostAfter
          .map((latency) => (latency === null ? "(also lost)" : `${ms(latency)} ms`))
          .join(", ")}.`,
    );
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npx vitest run --config bench/syncLatency.config.ts\`, which rewrites this section. Machine: ${cpus().length} cores, ${(totalmem() / 2 ** 30).toFixed(1)} GiB memory, one-minute load average ${loadavg()[0]?.toFixed(1)} at the end; other work shares the machine.`,
    "",
    `Two devices in one Node process, each the program's \`HouseholdSync\` over its own supabase-js 2.109 client (signed in as its own account, WebSocket from \`ws\`), linked to one household in a local cloud started by \`startLocalCloud()\` (localcloud, PostgreSQL 15 on a socket, all on 127.0.0.1). Device A changes one field of the document every ${EDIT_INTERVAL_MS / 1000} s; the latency runs from that change to the moment device B's document holds it: the ${SEND_DELAY_MS} ms push delay (the floor), the changes sent through the cloud's function, the change row through the realtime channel, and applying it. Drawing the screen is not included.`,
    "",
    table,
    "",
    "_never arrived_ counts edits that device B still did not show 10 s later; there must be none. A received copy is told from an echo by its version and content, not by a time window, and B writes nothing back after taking in A's copy, since the merge holds nothing A lacks.",
    ...lostNotes,
  ].join("\n");
  await recordSection(RESULTS_FILE, HEADING, body);
}
