// Realtime fan-out through localcloud: many households of three members, each member on its own WebSocket
// speaking Phoenix (as realtime-js does) and subscribed to its household's household_state, and every
// household writing its state once a second. Measures delivery latency from the write to each member,
// and localcloud's CPU and peak memory. Records its section of RESULTS.md.
//
//   npx vitest run --config bench/realtime-fanout.config.ts
//   REALTIME_BENCH_HOUSEHOLDS=1000,300 REALTIME_BENCH_SECONDS=30 …   (defaults 1000,500,300 and 30)
//   REALTIME_BENCH_HOSTILE=1 …   each number runs again with one anonymous socket asking to join 20,000 channels
//   REALTIME_BENCH_HOSTILE=accounts …   each number runs again beside 2,000 signed-in strangers, each on
//                                       an unfiltered channel
// Each number of households runs against a fresh cloud; the table has a column for each run.
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { readFile, writeFile } from "node:fs/promises";
import { cpus, loadavg, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, expect, it } from "vitest";
import WebSocket from "ws";
import { ensureJwtSecret, signJwt } from "../localcloud/keys";
import { type LocalCloud, startLocalCloud } from "../localcloud/launch";
import { markdownTable, replaceSection } from "./resultsFile";

const SCALES = (process.env.REALTIME_BENCH_HOUSEHOLDS ?? "1000,500,300").split(",").map(Number);
const MEMBERS = 3;
const SECONDS = Number(process.env.REALTIME_BENCH_SECONDS ?? 30);
const HOSTILE_ACCOUNTS = process.env.REALTIME_BENCH_HOSTILE === "accounts" ? 2000 : 0;
const HOSTILE = process.env.REALTIME_BENCH_HOSTILE === "1" || HOSTILE_ACCOUNTS > 0;
const HOSTILE_CHANNELS = 20_000;
const ATTACK = HOSTILE_ACCOUNTS > 0 ? `${HOSTILE_ACCOUNTS} hostile accounts` : "hostile socket";
const WARM_UP_SECONDS = 5;
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));
// The run with the hostile socket keeps a section of its own, beside the plain one.
const HEADING =
  HOSTILE_ACCOUNTS > 0
    ? "## Realtime fan-out beside hostile accounts"
    : HOSTILE
      ? "## Realtime fan-out beside a hostile socket"
      : "## Realtime fan-out";

interface Member {
  householdId: string;
  token: string;
  socket?: WebSocket;
}

let cloud: LocalCloud;
let dataDir: string;

async function startCloud(households: number): Promise<void> {
  dataDir = mkdtempSync(join(tmpdir(), "realtime-bench-"));
  // The database server runs as its own user and must pass through to its folder inside.
  chmodSync(dataDir, 0o711);
  // Every member's socket comes from this one address.
  cloud = await startLocalCloud({
    dataDir,
    realtimeSocketsPerAddress: households * MEMBERS + 10 + Math.ceil(HOSTILE_ACCOUNTS / 100),
  });
}

async function stopCloud(): Promise<void> {
  await cloud?.stop();
  rmSync(dataDir, { recursive: true, force: true });
}

afterAll(stopCloud);

/** The localcloud server process among this process's children. */
function serverPid(): number {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [, name, rest] = /^\d+ \((.*)\) (.*)$/s.exec(stat) ?? [];
      if (name === "localcloud" && Number(rest?.split(" ")[1]) === process.pid) return Number(entry);
    } catch {
      // the process ended while we looked
    }
  }
  throw new Error("localcloud's process not found");
}

/** CPU seconds (user + system) the process has used so far. */
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
    .replace(/^.*\) /s, "")
    .split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime in clock ticks of 1/100 s
}

function statusKiB(pid: number, field: string): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith(`${field}:`));
  return Number(line?.replace(/\D+/g, "") ?? Number.NaN);
}

const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

/** A distinct valid invite code for each index: the index in base 32 over the codes' alphabet. */
function inviteCode(index: number): string {
  let code = "";
  for (let digit = 0, rest = index; digit < 6; digit++, rest = Math.floor(rest / 32)) code += CODE_ALPHABET[rest % 32];
  return code;
}

async function seed(households: number): Promise<Member[]> {
  const users = await cloud.sql<{ id: string }>(
    "insert into auth.users (email) select 'bench-' || g || '@example.com' from generate_series(1, $1::int) g returning id",
    [households * MEMBERS],
  );
  const created = await cloud.sql<{ id: string }>(
    "insert into public.households (name, invite_code) select 'Bench', code from unnest($1::text[]) code returning id",
    [Array.from({ length: households }, (_, index) => inviteCode(index))],
  );
  const memberIds = users.map((user) => user.id);
  const householdIds = created.map((household) => household.id);
  const memberHouseholds = memberIds.map((_, index) => householdIds[Math.floor(index / MEMBERS)] ?? "");
  await cloud.sql(
    "insert into public.household_members (household_id, user_id) select * from unnest($1::uuid[], $2::uuid[])",
    [memberHouseholds, memberIds],
  );
  await cloud.sql(
    "insert into public.household_state (household_id, state) select id, '{}' from unnest($1::uuid[]) id",
    [householdIds],
  );
  // A user's token names its session, which localcloud checks is live.
  const sessions = await cloud.sql<{ id: string }>(
    "insert into auth.sessions (user_id) select * from unnest($1::uuid[]) returning id",
    [memberIds],
  );
  const secret = ensureJwtSecret(join(dataDir, "jwt-secret"));
  const exp = Math.floor(Date.now() / 1000) + 3600;
  return memberIds.map((id, index) => ({
    householdId: memberHouseholds[index] ?? "",
    token: signJwt(
      { sub: id, role: "authenticated", aud: "authenticated", exp, session_id: sessions[index]?.id },
      secret,
    ),
  }));
}

/** [join_ref, ref, topic, event, payload], with the parts of the payloads read here. */
type Frame = [
  string | null,
  string | null,
  string,
  string,
  { status?: string; data?: { commit_timestamp?: string; record?: { state?: { sentAt?: number } } } },
];

/** Opens the member's socket and joins its household's channel as realtime-js does. */
/** A delivered change: when its write was sent, and the writing transaction's time as the change carries it. */
interface Delivered {
  sentAt: number;
  committedAt: number;
}

function connect(member: Member, onChange: (change: Delivered) => void): Promise<void> {
  const url = `${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0`;
  const socket = new WebSocket(url);
  member.socket = socket;
  const topic = `realtime:household_state:${member.householdId}`;
  return new Promise((resolve, reject) => {
    socket.on("error", reject);
    socket.on("open", () => {
      const binding = {
        event: "*",
        schema: "public",
        table: "household_state",
        filter: `household_id=eq.${member.householdId}`,
      };
      const payload = { config: { postgres_changes: [binding] }, access_token: member.token };
      socket.send(JSON.stringify(["1", "1", topic, "phx_join", payload]));
      // realtime-js's heartbeat
      const heartbeat = setInterval(
        () => socket.send(JSON.stringify([null, "hb", "phoenix", "heartbeat", {}])),
        25_000,
      );
      socket.on("close", () => clearInterval(heartbeat));
    });
    socket.on("message", (data) => {
      const [, ref, , event, body] = JSON.parse(String(data)) as Frame;
      if (event === "phx_reply" && ref === "1") {
        if (body.status === "ok") resolve();
        else reject(new Error(`join refused: ${String(data)}`));
      } else if (event === "postgres_changes") {
        const sentAt = body.data?.record?.state?.sentAt;
        const committedAt = Date.parse(body.data?.commit_timestamp ?? "");
        if (sentAt !== undefined) onChange({ sentAt, committedAt });
      }
    });
  });
}

/** One anonymous socket asking to join `channels` channels on household_state, as fast as it can send. */
async function hostileSocket(
  channels: number,
): Promise<{ socket: WebSocket; joined: number; refused: number; seconds: number }> {
  const socket = new WebSocket(
    `${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0`,
  );
  await new Promise((resolve, reject) => socket.on("open", resolve).on("error", reject));
  let joined = 0;
  let refused = 0;
  const start = performance.now();
  const replied = new Promise<void>((resolve) => {
    socket.on("message", (data) => {
      const [, , , event, body] = JSON.parse(String(data)) as Frame;
      if (event !== "phx_reply") return;
      if (body.status === "ok") joined++;
      else refused++;
      if (joined + refused === channels) resolve();
    });
  });
  const binding = { event: "*", schema: "public", table: "household_state" };
  for (let n = 0; n < channels; n++) {
    socket.send(
      JSON.stringify([`${n}`, `${n}`, `realtime:h${n}`, "phx_join", { config: { postgres_changes: [binding] } }]),
    );
  }
  await replied;
  return { socket, joined, refused, seconds: (performance.now() - start) / 1000 };
}

/** `accounts` signed-in strangers, each joining an unfiltered household_state channel, 100 to a socket. */
async function hostileAccounts(
  accounts: number,
): Promise<{ sockets: WebSocket[]; joined: number; refused: number; seconds: number }> {
  const users = await cloud.sql<{ id: string }>(
    "insert into auth.users (email) select 'stranger-' || g || '@example.com' from generate_series(1, $1::int) g returning id",
    [accounts],
  );
  const ids = users.map((user) => user.id);
  const sessions = await cloud.sql<{ id: string }>(
    "insert into auth.sessions (user_id) select * from unnest($1::uuid[]) returning id",
    [ids],
  );
  const secret = ensureJwtSecret(join(dataDir, "jwt-secret"));
  const exp = Math.floor(Date.now() / 1000) + 3600;
  const tokens = ids.map((sub, index) =>
    signJwt({ sub, role: "authenticated", aud: "authenticated", exp, session_id: sessions[index]?.id }, secret),
  );
  const sockets: WebSocket[] = [];
  let joined = 0;
  let refused = 0;
  const start = performance.now();
  const binding = { event: "*", schema: "public", table: "household_state" };
  for (let first = 0; first < tokens.length; first += 100) {
    const socket = new WebSocket(
      `${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0`,
    );
    sockets.push(socket);
    await new Promise((resolve, reject) => socket.on("open", resolve).on("error", reject));
    const batch = tokens.slice(first, first + 100);
    await new Promise<void>((resolve) => {
      let replies = 0;
      socket.on("message", (data) => {
        const [, , , event, body] = JSON.parse(String(data)) as Frame;
        if (event !== "phx_reply") return;
        if (body.status === "ok") joined++;
        else refused++;
        if (++replies === batch.length) resolve();
      });
      batch.forEach((token, n) => {
        const payload = { config: { postgres_changes: [binding] }, access_token: token };
        socket.send(JSON.stringify([`${n}`, `${n}`, `realtime:all${n}`, "phx_join", payload]));
      });
    });
  }
  return { sockets, joined, refused, seconds: (performance.now() - start) / 1000 };
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? Number.NaN;
}

/** One run at `households` households: the figures for its column of the table. */
async function run(households: number, hostile: boolean): Promise<string[]> {
  const members = await seed(households);
  const pid = serverPid();
  const loadAtStart = loadavg()[0] ?? Number.NaN;

  let measuring = false;
  // Writes sent inside the measured window count, whenever their deliveries arrive.
  const measuredWindow = { from: Number.POSITIVE_INFINITY, to: Number.POSITIVE_INFINITY };
  const latencies: number[] = [];
  const sinceCommit: number[] = [];
  let received = 0;
  const now = () => performance.timeOrigin + performance.now();
  const onChange = (state: Delivered) => {
    received++;
    if (state.sentAt < measuredWindow.from || state.sentAt >= measuredWindow.to) return;
    const at = now();
    latencies.push(at - state.sentAt);
    sinceCommit.push(at - state.committedAt);
  };
  const connectStart = performance.now();
  // A few hundred at a time, as clients arriving together would.
  for (let start = 0; start < members.length; start += 200) {
    await Promise.all(members.slice(start, start + 200).map((member) => connect(member, onChange)));
  }
  const connectSeconds = (performance.now() - connectStart) / 1000;
  const attack = !hostile
    ? undefined
    : HOSTILE_ACCOUNTS > 0
      ? await hostileAccounts(HOSTILE_ACCOUNTS)
      : await hostileSocket(HOSTILE_CHANNELS);
  const rssAfterJoin = statusKiB(pid, "VmRSS");

  // Each household writes once a second, spread evenly over the second.
  const householdIds = [...new Set(members.map((member) => member.householdId))];
  let measuredWrites = 0;
  let lateWrites = 0;
  const tickMs = 10;
  let tick = 0;
  const perTick = householdIds.length / (1000 / tickMs);
  let inFlight = 0;
  const timer = setInterval(() => {
    const from = Math.floor(tick * perTick) % householdIds.length;
    const to = Math.floor((tick + 1) * perTick) % householdIds.length;
    tick++;
    const due = from <= to ? householdIds.slice(from, to) : [...householdIds.slice(from), ...householdIds.slice(0, to)];
    if (due.length === 0) return;
    if (inFlight > householdIds.length) {
      lateWrites += due.length; // the database is more than a second behind: skip rather than pile up
      return;
    }
    const sentAt = now();
    if (measuring) measuredWrites += due.length;
    inFlight += due.length;
    cloud
      .sql(
        "update public.household_state set state = jsonb_build_object('sentAt', $1::float8) where household_id = any($2::uuid[])",
        [sentAt, due],
      )
      .finally(() => {
        inFlight -= due.length;
      });
  }, tickMs);

  await new Promise((resolve) => setTimeout(resolve, WARM_UP_SECONDS * 1000));
  const cpuStart = cpuSeconds(pid);
  const wallStart = performance.now();
  measuredWindow.from = now();
  measuring = true;
  await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
  measuring = false;
  measuredWindow.to = now();
  const cpu = cpuSeconds(pid) - cpuStart;
  const wall = (performance.now() - wallStart) / 1000;
  clearInterval(timer);
  await new Promise((resolve) => setTimeout(resolve, 5000)); // let the last deliveries arrive
  const peakRssKiB = statusKiB(pid, "VmHWM");
  for (const member of members) member.socket?.close();
  for (const socket of attack === undefined ? [] : "sockets" in attack ? attack.sockets : [attack.socket])
    socket.close();

  latencies.sort((a, b) => a - b);
  sinceCommit.sort((a, b) => a - b);
  expect(received).toBeGreaterThan(0);
  return [
    `${members.length} (${householdIds.length} × ${MEMBERS})`,
    `${connectSeconds.toFixed(1)} s`,
    `${measuredWrites} in ${wall.toFixed(1)} s (${lateWrites} skipped)`,
    `${latencies.length} / ${measuredWrites * MEMBERS}`,
    `${percentile(latencies, 50).toFixed(1)} ms`,
    `${percentile(latencies, 99).toFixed(1)} ms`,
    `${(latencies.at(-1) ?? Number.NaN).toFixed(1)} ms`,
    `${percentile(sinceCommit, 50).toFixed(0)} / ${percentile(sinceCommit, 99).toFixed(0)} ms`,
    `${((cpu / wall) * 100).toFixed(0)}% of a core`,
    `${(rssAfterJoin / 1024).toFixed(1)} / ${(peakRssKiB / 1024).toFixed(1)} MiB`,
    attack ? `${attack.joined} joined, ${attack.refused} refused, in ${attack.seconds.toFixed(1)} s` : "none",
    `${loadAtStart.toFixed(1)} / ${(loadavg()[0] ?? Number.NaN).toFixed(1)}`,
  ];
}

const FIGURES = [
  "sockets (households × members)",
  "connect and join all sockets",
  "writes in the measured window",
  "deliveries received / expected",
  "delivery latency p50",
  "delivery latency p99",
  "delivery latency max",
  "from the transaction's time, p50 / p99",
  "localcloud CPU",
  "localcloud RSS after joins / peak",
  HOSTILE_ACCOUNTS > 0 ? `${ATTACK} (one channel each)` : `hostile socket (asks for ${HOSTILE_CHANNELS} channels)`,
  "one-minute load average at start / end",
];

it(`delivers each household's writes to its ${MEMBERS} members`, async () => {
  const columns: string[][] = [];
  const headings: string[] = [];
  for (const households of SCALES) {
    for (const hostile of HOSTILE ? [false, true] : [false]) {
      await startCloud(households);
      columns.push(await run(households, hostile));
      headings.push(`${households} households${hostile ? ` + ${ATTACK}` : ""}`);
      await stopCloud();
    }
  }
  const rows = FIGURES.map((figure, index) => [figure, ...columns.map((column) => column[index] ?? "")]);
  const machine = `${cpus().length} cores (${cpus()[0]?.model.trim() ?? "unknown"}), ${(totalmem() / 2 ** 30).toFixed(1)} GiB`;
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npx vitest run --config bench/realtime-fanout.config.ts\`` +
      ` (REALTIME_BENCH_HOUSEHOLDS=${SCALES.join(",")}, REALTIME_BENCH_SECONDS=${SECONDS}${HOSTILE ? `, REALTIME_BENCH_HOSTILE=${HOSTILE_ACCOUNTS > 0 ? "accounts" : "1"}` : ""}), which rewrites this section.` +
      ` Machine: ${machine}; one-minute load average ${loadavg()[0]?.toFixed(1)} at the end. The PostgreSQL server,` +
      " the benchmark's own clients (one Node process) and localcloud (Release build) share the machine.",
    "",
    `Every member holds its own WebSocket, joined to \`realtime:household_state:<id>\` with the filter the app uses. Each household's row is updated once a second (spread evenly; one UPDATE statement per 10 ms tick for the households then due, as the superuser, so the REST path is not part of the figure; a tick is skipped while a second's worth of writes is still unanswered). Latency is from just before the UPDATE is sent to the member's receipt of the change, which localcloud reads back as that member; it includes any wait of the benchmark's own writes for the database. The line below it starts at the change's \`commit_timestamp\` instead (the writing transaction's start, whole milliseconds), leaving that wait out; when deliveries fall behind, the row read back is newer than the change it reports, and this figure grows beyond the first. Measured for ${SECONDS} s after ${WARM_UP_SECONDS} s of warm-up; deliveries count for writes sent in the measured window, waiting 5 s after it for the last.`,
    "",
    markdownTable(["", ...headings], rows),
    "",
    HOSTILE_ACCOUNTS > 0
      ? `With the hostile accounts, ${HOSTILE_ACCOUNTS} signed-in accounts that belong to no household each join one channel on household_state without a filter (100 channels to a socket), after the members have joined and before the writes start, and stay through the measurement. localcloud looks their memberships up once (none); from then on a change of a household's row reaches only the channels of that household's members (found by household, not by going through every channel), so the strangers cost neither a read-back nor any other work per change.`
      : `With the hostile socket, one anonymous WebSocket (realtime-js's framing, no filter) sends ${HOSTILE_CHANNELS} joins on household_state as fast as it can, after the members have joined and before the writes start, and stays open through the measurement. localcloud lets one socket hold 100 channels and refuses the rest; the channels it holds share one reader (the anonymous role), so each change is read back once for all of them rather than once per channel, and the anonymous role reads no household's row.`,
    "",
    "A column whose deliveries fall short of those expected, or whose latency grows to seconds, is beyond what the machine sustained during the run: changes then queue (two updates of a row waiting behind its delivery in flight share one read) and the 5 s grace ends before they are all delivered. localcloud's own CPU is the figure to compare across runs; the rest of the machine's capacity goes to PostgreSQL (one read of the row per change, as each subscriber in turn) and to the benchmark's own clients.",
  ].join("\n");
  const file = await readFile(RESULTS_FILE, "utf8").catch(() => null);
  await writeFile(RESULTS_FILE, replaceSection(file, HEADING, body));
  console.log(body);
});
