// What one household edit costs on the wire and in the cloud, with real browser devices: two or four
// devices (each its own Debian Chromium, through Playwright) in one household through localcloud,
// device A adding shopping items through the screen. Per edit: the bytes A sends up and the bytes
// each device receives (counted by bench/support/countingProxy.ts on the wire), the time from A's
// click until each other device shows the item, and the CPU time localcloud and its PostgreSQL
// spend. It drives only the screen, so it measures whatever sync path the app has.
//
//   npm run bench:household-traffic   (npx vitest run --config bench/householdTraffic.config.ts)
//   HOUSEHOLD_BENCH_DEVICES=2 HOUSEHOLD_BENCH_DOCUMENTS=year HOUSEHOLD_BENCH_EDITS=20 HOUSEHOLD_BENCH_LABEL=before …
// Defaults: devices 2,4; documents year,largest; 15 edits; label "after". HOUSEHOLD_BENCH_NOTE adds a
// paragraph to the record. Needs localcloud built (the build folder's localcloud target, as `make cloud`
// builds it). Each label keeps its own section of RESULTS.md.
import { execFile } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { FamilyState } from "../app/state/types";
import { launchChromium } from "../e2e/support/browser";
import { largeDocument } from "../e2e/support/largeDocument";
import { type StaticServer, serveBuiltApp } from "../e2e/support/server";
import { type LocalCloud, startLocalCloud } from "../localcloud/launch";
import { codeIn, lastMailTo, newEmail } from "../localcloud/tests/clients";
import { markdownTable, median, recordSection } from "./resultsFile";
import { type CountingProxy, startCountingProxy, type Traffic } from "./support/countingProxy";

const REPO = fileURLToPath(new URL("..", import.meta.url));
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));
const DEVICE_COUNTS = (process.env.HOUSEHOLD_BENCH_DEVICES ?? "2,4").split(",").map(Number);
const DOCUMENTS = (process.env.HOUSEHOLD_BENCH_DOCUMENTS ?? "year,largest").split(",");
const EDITS = Number(process.env.HOUSEHOLD_BENCH_EDITS ?? 15);
const LABEL = process.env.HOUSEHOLD_BENCH_LABEL ?? "after";
// A paragraph for the record: what was measured (which sync path, which build of localcloud).
const NOTE = process.env.HOUSEHOLD_BENCH_NOTE ?? "";
const STORAGE_KEY = "kinloom.v1";
// The largest document: about 5.1 MB, the most a five-year family reaches while local storage
// (5 Mi characters for the whole origin) keeps room for the signed-in session beside it. A document
// that fills the quota leaves no room for the session, and signing in fails.
const LARGEST_CHARS = 5_100_000;
// An edit has settled once no byte has moved for this long after every device shows it.
const QUIET_MS = 1500;
const GIVE_UP_MS = 60_000;
const EDIT_INTERVAL_MS = 2000;

interface Measured {
  document: string;
  chars: number;
  devices: number;
  /** Per edit: the bytes each device moved, A first. */
  traffic: Traffic[][];
  /** Per edit: milliseconds from A's click until each other device showed the item. */
  arrivals: number[][];
  localcloudCpuMs: number[];
  postgresCpuMs: number[];
}

interface Device {
  browser: Browser;
  page: Page | null;
}

let cloud: LocalCloud;
let distDir: string;
let server: StaticServer;
let proxy: CountingProxy;
let devices: Device[] = [];
const measured: Measured[] = [];

function shared(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: true } };
}

/** The largest scale of the generated history whose JSON, shared, is at most LARGEST_CHARS. */
function largestFitting(): FamilyState {
  let [low, high] = [0.5, 1];
  let best = shared(largeDocument({ scale: low }));
  for (let step = 0; step < 12; step++) {
    const scale = (low + high) / 2;
    const doc = shared(largeDocument({ scale }));
    if (JSON.stringify(doc).length <= LARGEST_CHARS) [low, best] = [scale, doc];
    else high = scale;
  }
  return best;
}

const DOCUMENT_OF: Record<string, () => { name: string; doc: FamilyState }> = {
  year: () => ({ name: "one year of a family", doc: shared(largeDocument({ scale: 0.2 })) }),
  largest: () => ({ name: "five years of a family", doc: largestFitting() }),
};

beforeAll(async () => {
  cloud = await startLocalCloud();
  const cloudPort = Number(new URL(cloud.url).port);
  // The app keeps the cloud's own address (localhost, which localcloud answers to); each device's
  // browser resolves that name to its own address on the counting proxy.
  distDir = mkdtempSync(join(tmpdir(), "kinloom-traffic-dist-"));
  await promisify(execFile)(process.execPath, [join(REPO, "node_modules", "vite", "bin", "vite.js"), "build"], {
    cwd: REPO,
    env: {
      ...process.env,
      CLOUD_URL: `http://localhost:${cloudPort}`,
      CLOUD_PUBLIC_KEY: cloud.publicKey,
      KINLOOM_DIST_DIR: distDir,
    },
  });
  server = await serveBuiltApp(distDir);
  const most = Math.max(...DEVICE_COUNTS);
  proxy = await startCountingProxy(cloudPort, most);
  devices = await Promise.all(
    Array.from({ length: most }, async (_, index) => ({
      browser: await launchChromium([
        // A hidden page's timers are slowed: every device here is "in the background" but one.
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        `--host-resolver-rules=MAP localhost ${proxy.addressOf(index)}`,
      ]),
      page: null,
    })),
  );
}, 300_000);

afterAll(async () => {
  await Promise.all(devices.map((device) => device.browser.close()));
  await proxy?.close();
  await server?.close();
  await cloud?.stop();
  if (distDir) rmSync(distDir, { recursive: true, force: true });
});

// --- the cloud's processes -------------------------------------------------------------------

function cpuTicks(pid: number): number {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8")
      .replace(/^.*\) /s, "")
      .split(" ");
    return Number(fields[11]) + Number(fields[12]); // utime, stime
  } catch {
    return 0; // the process ended
  }
}

function parentOf(pid: string): number {
  try {
    return Number(
      readFileSync(`/proc/${pid}/stat`, "utf8")
        .replace(/^.*\) /s, "")
        .split(" ")[1],
    );
  } catch {
    return -1;
  }
}

function childrenOf(parent: number): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry) && parentOf(entry) === parent)
    .map(Number);
}

function localcloudPid(): number {
  const pid = childrenOf(process.pid).find((child) => {
    try {
      return readFileSync(`/proc/${child}/comm`, "utf8").trim() === "localcloud";
    } catch {
      return false;
    }
  });
  if (pid === undefined) throw new Error("localcloud's process not found");
  return pid;
}

async function postmasterPid(): Promise<number> {
  const [row] = await cloud.sql<{ data_directory: string }>("show data_directory");
  return Number(readFileSync(join(row?.data_directory ?? "", "postmaster.pid"), "utf8").split("\n")[0]);
}

/** CPU milliseconds so far: localcloud's, and the database server's with its backends. */
function cpuNow(localcloud: number, postmaster: number): { localcloud: number; postgres: number } {
  const tick = 10; // clock ticks of 1/100 s
  const postgres = [postmaster, ...childrenOf(postmaster)].reduce((sum, pid) => sum + cpuTicks(pid), 0);
  return { localcloud: cpuTicks(localcloud) * tick, postgres: postgres * tick };
}

// --- devices ---------------------------------------------------------------------------------

const sidebar = (page: Page) => page.getByRole("complementary");
const householdBox = (page: Page) => sidebar(page).getByRole("region", { name: "Household" });

async function openDevice(device: Device, storedDocument: string): Promise<Page> {
  const context = await device.browser.newContext({ locale: "en-US", viewport: { width: 1200, height: 800 } });
  await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort());
  await context.addInitScript(
    ([key, value]) => {
      if (sessionStorage.getItem("kinloom-bench-seeded")) return;
      sessionStorage.setItem("kinloom-bench-seeded", "1");
      localStorage.setItem(key, value);
    },
    [STORAGE_KEY, storedDocument] as const,
  );
  const page = await context.newPage();
  await page.goto(server.url);
  device.page = page;
  return page;
}

async function signIn(page: Page, email: string): Promise<void> {
  await page.getByRole("textbox", { name: "Email" }).fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
  await page
    .getByRole("textbox", { name: "Or enter the code from the email" })
    .fill(codeIn(await lastMailTo(cloud, email)));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.getByText(email).waitFor({ timeout: GIVE_UP_MS });
}

async function openShopping(page: Page): Promise<void> {
  await sidebar(page).getByRole("button", { name: "Shopping", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Shopping" }).waitFor({ timeout: GIVE_UP_MS });
}

/** Until no byte has moved for QUIET_MS. */
async function quiet(): Promise<void> {
  const start = performance.now();
  while (performance.now() - proxy.lastActivity() < QUIET_MS) {
    if (performance.now() - start > GIVE_UP_MS) throw new Error("the traffic never went quiet");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function closeDevices(): Promise<void> {
  await Promise.all(devices.map((device) => device.page?.context().close()));
  for (const device of devices) device.page = null;
}

async function measure(which: string, count: number): Promise<Measured> {
  const make = DOCUMENT_OF[which];
  if (!make) throw new Error(`no document "${which}": year or largest`);
  const { name, doc } = make();
  const text = JSON.stringify(doc);
  const used = devices.slice(0, count);
  const householdName = `Bench ${which} ${count} ${Date.now() % 100_000}`;

  // A holds the family's data and makes the household; the others join it and pull it.
  const a = await openDevice(used[0] as Device, text);
  await signIn(a, newEmail("ann"));
  await a.getByRole("textbox", { name: "Household name" }).fill(householdName);
  await a.getByRole("button", { name: "Create household", exact: true }).click();
  await householdBox(a).getByText(householdName).waitFor({ timeout: GIVE_UP_MS });
  const [row] = await cloud.sql<{ invite_code: string }>("select invite_code from households where name = $1", [
    householdName,
  ]);
  const others: Page[] = [];
  for (const [index, device] of used.slice(1).entries()) {
    const page = await openDevice(device, JSON.stringify({ sharing: { active: true } }));
    await signIn(page, newEmail(`member${index + 1}`));
    await page.getByRole("tab", { name: "Join with code" }).click();
    await page.getByRole("textbox", { name: "Invite code" }).fill(row?.invite_code ?? "");
    await page.getByRole("button", { name: "Join household", exact: true }).click();
    await householdBox(page).getByText(householdName).waitFor({ timeout: GIVE_UP_MS });
    others.push(page);
  }
  await Promise.all([a, ...others].map(openShopping));
  await quiet();

  const localcloud = localcloudPid();
  const postmaster = await postmasterPid();
  const result: Measured = {
    document: name,
    chars: text.length,
    devices: count,
    traffic: [],
    arrivals: [],
    localcloudCpuMs: [],
    postgresCpuMs: [],
  };
  // The first edit is a warm-up (channels joined, first pulls done), left out of the figures.
  for (let edit = -1; edit < EDITS; edit++) {
    const item = `Bench item ${edit + 1}`;
    const trafficBefore = used.map((_, index) => proxy.traffic(index));
    const cpuBefore = cpuNow(localcloud, postmaster);
    await a.getByRole("textbox", { name: "Item" }).fill(item);
    const clicked = performance.now();
    const arrivals = others.map((page) =>
      page
        .getByRole("main")
        .getByText(item, { exact: true })
        .waitFor({ timeout: GIVE_UP_MS })
        .then(() => performance.now() - clicked),
    );
    await a.getByRole("button", { name: "Add", exact: true }).click();
    const arrived = await Promise.all(arrivals);
    await quiet();
    const cpuAfter = cpuNow(localcloud, postmaster);
    if (edit < 0) continue;
    result.arrivals.push(arrived);
    result.traffic.push(
      used.map((_, index) => {
        const [before, after] = [trafficBefore[index], proxy.traffic(index)];
        return { up: after.up - (before?.up ?? 0), down: after.down - (before?.down ?? 0) };
      }),
    );
    result.localcloudCpuMs.push(cpuAfter.localcloud - cpuBefore.localcloud);
    result.postgresCpuMs.push(cpuAfter.postgres - cpuBefore.postgres);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, EDIT_INTERVAL_MS - (performance.now() - clicked))));
  }
  await closeDevices();
  return result;
}

it(`measures ${EDITS} shopping additions per household`, async () => {
  for (const which of DOCUMENTS) {
    for (const count of DEVICE_COUNTS) measured.push(await measure(which, count));
  }
  await record(measured);
  for (const row of measured) expect(row.arrivals).toHaveLength(EDITS);
}, 7_200_000);

// --- the record ------------------------------------------------------------------------------

function percentile(values: readonly number[], p: number): number {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.max(0, Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1))] ?? Number.NaN;
}

const kb = (bytes: number) => `${(bytes / 1000).toFixed(bytes < 10_000 ? 1 : 0)} KB`;

async function record(rows: readonly Measured[]): Promise<void> {
  const table = markdownTable(
    [
      "document",
      "devices",
      "edits",
      "up from A",
      "down to each other device",
      "down to A",
      "A→others p50 ms",
      "A→others p99 ms",
      "A→B p50 ms",
      "A→B p99 ms",
      "localcloud CPU ms",
      "PostgreSQL CPU ms",
    ],
    rows.map((row) => {
      const downToOthers = row.traffic.flatMap((edit) => edit.slice(1).map((device) => device.down));
      const toB = row.arrivals.map((edit) => edit[0] ?? Number.NaN);
      const toAll = row.arrivals.flat();
      return [
        `${row.document} (${(row.chars / 1e6).toFixed(2)} M characters)`,
        String(row.devices),
        String(row.arrivals.length),
        kb(median(row.traffic.map((edit) => edit[0]?.up ?? 0))),
        `${kb(median(downToOthers))} (max ${kb(Math.max(...downToOthers))})`,
        kb(median(row.traffic.map((edit) => edit[0]?.down ?? 0))),
        percentile(toAll, 50).toFixed(0),
        percentile(toAll, 99).toFixed(0),
        percentile(toB, 50).toFixed(0),
        percentile(toB, 99).toFixed(0),
        median(row.localcloudCpuMs).toFixed(0),
        median(row.postgresCpuMs).toFixed(0),
      ];
    }),
  );
  const machine = `${cpus().length} cores, ${(totalmem() / 2 ** 30).toFixed(1)} GiB memory, one-minute load average ${loadavg()[0]?.toFixed(1)} at the end`;
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`HOUSEHOLD_BENCH_LABEL=${/^[\w.-]+$/.test(LABEL) ? LABEL : JSON.stringify(LABEL)} HOUSEHOLD_BENCH_DEVICES=${DEVICE_COUNTS.join(",")} HOUSEHOLD_BENCH_DOCUMENTS=${DOCUMENTS.join(",")} HOUSEHOLD_BENCH_EDITS=${EDITS} npm run bench:household-traffic\`, which rewrites this section. Machine: ${machine}; other work shares the machine.`,
    "",
    "The built app in Debian's Chromium through Playwright, one browser per device, all in one household in a local cloud started by `startLocalCloud()` (localcloud and PostgreSQL 15 on 127.0.0.1). Device A holds the family's data and creates the household; the others join it. Every device shows the shopping list; A adds an item through the screen every 2 s at most, after the one before has settled (every device shows it and no byte has moved for 1.5 s); a first edit warms up and is left out. Each device reaches the cloud through a counting TCP proxy (bench/support/countingProxy.ts), so bytes are what crossed the wire, headers and WebSocket frames included, from the click until the edit settled. _A→others_ runs from A's click until each other device shows the item; _A→B_ is the first of them. CPU is user plus system time per edit (median), for localcloud's process and for PostgreSQL's server processes together. Byte figures are medians per edit.",
    ...(NOTE ? ["", NOTE] : []),
    "",
    table,
  ].join("\n");
  await recordSection(RESULTS_FILE, `## Household sync traffic: ${LABEL}`, body);
}
