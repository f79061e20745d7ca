// Times the program's store on a large family document inside Chromium and records the figures
// in RESULTS.md. Run with `npm run bench:store`; it is a measurement, not a test of behaviour.
import { readFile, writeFile } from "node:fs/promises";
import { cpus, loadavg, release, totalmem } from "node:os";
import { fileURLToPath } from "node:url";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { expect, it } from "vitest";
import { STORAGE_KEY } from "../app/state/store";
import type { FamilyState } from "../app/state/types";
import { launchChromium } from "../e2e/support/browser";
import { countsAtScale, type DocumentCounts, FULL_COUNTS, largeDocument } from "../e2e/support/largeDocument";
import { markdownTable, replaceSection } from "./resultsFile";
import type { SaveRuns, StoreBench } from "./storeEntry";

const RUNS = 20;
// A person's edits come seconds apart. Saves fired back to back measured up to half as slow again
// in trials, as each queued behind the browser's handling of the one before.
const SAVE_PAUSE_MS = 1000;
const BENCH_DIR = fileURLToPath(new URL(".", import.meta.url));
const OUT_DIR = `${BENCH_DIR}out/store/`;
const RESULTS_FILE = `${BENCH_DIR}RESULTS.md`;
const HEADING = "## Store at scale";
// Any http origin will do: the page is answered by the route below and never reaches a network.
const PAGE_URL = "http://kinloom-bench.localhost/";
const MIB = 1024 * 1024;

async function buildBundle(): Promise<string> {
  await build({
    configFile: false,
    logLevel: "warn",
    publicDir: false,
    root: BENCH_DIR,
    build: {
      outDir: OUT_DIR,
      emptyOutDir: true,
      // Minified like the shipped app.
      minify: true,
      lib: {
        entry: `${BENCH_DIR}storeEntry.ts`,
        formats: ["iife"],
        name: "kinloomStoreBenchBundle",
        fileName: () => "storeEntry.js",
      },
    },
  });
  return `${OUT_DIR}storeEntry.js`;
}

/** A page of its own origin with the bundle injected; reloaded for every document. */
class BenchPage {
  private constructor(
    readonly page: Page,
    private readonly bundle: string,
  ) {}

  static async open(browser: Browser, bundle: string): Promise<BenchPage> {
    const context = await browser.newContext();
    await context.route(`${PAGE_URL}**`, (route) =>
      route.fulfill({ contentType: "text/html", body: "<!doctype html><title>store at scale</title>" }),
    );
    const page = await context.newPage();
    await page.goto(PAGE_URL);
    await page.addScriptTag({ path: bundle });
    return new BenchPage(page, bundle);
  }

  async reload(): Promise<void> {
    await this.page.reload();
    await this.page.addScriptTag({ path: this.bundle });
  }

  call<M extends keyof StoreBench>(
    method: M,
    ...args: Parameters<StoreBench[M]>
  ): Promise<Awaited<ReturnType<StoreBench[M]>>> {
    return this.page.evaluate(
      ({ method, args }) => {
        const bench = window.kinloomStoreBench;
        if (!bench) throw new Error("the bench bundle is not loaded");
        return (bench[method] as (...values: unknown[]) => unknown)(...args);
      },
      { method, args },
    ) as Promise<Awaited<ReturnType<StoreBench[M]>>>;
  }
}

interface Summary {
  median: number;
  min: number;
  max: number;
  first: number;
}

function summarise(durations: readonly number[]): Summary {
  const sorted = [...durations].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  const median =
    sorted.length % 2 === 0
      ? ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2
      : (sorted[Math.floor(middle)] ?? 0);
  return { median, min: sorted[0] ?? 0, max: sorted.at(-1) ?? 0, first: durations[0] ?? 0 };
}

interface Measured {
  label: string;
  counts: DocumentCounts;
  /** UTF-16 code units, as JavaScript and the storage quota count them. */
  length: number;
  utf8Bytes: number;
  /** Whether any character is wider than one byte, which changes how engines hold the text. */
  wide: boolean;
  seedError: string | null;
  load: Summary | null;
  /** Only for a document that cannot be stored: what loading it would cost past the read. */
  parse: Summary | null;
  stringify: Summary;
  save: Summary;
  saveFailures: number;
  firstFailure: SaveRuns["firstFailure"];
  storedLength: number | null;
}

function hasWideCharacters(text: string): boolean {
  for (let index = 0; index < text.length; index++) if (text.charCodeAt(index) > 0xff) return true;
  return false;
}

async function measure(bench: BenchPage, label: string, counts: DocumentCounts, text: string): Promise<Measured> {
  const seedError = await bench.call("seed", text);
  // A new page reads the stored document through a fresh storage handle, as the program does when it starts.
  await bench.reload();
  let load: Summary | null = null;
  if (seedError === null) {
    const runs = await bench.call("measureLoad", RUNS);
    // Loading the default document instead would time the wrong thing.
    expect(runs.transactions).toBe(counts.transactions);
    load = summarise(runs.durations);
  }
  await bench.call("prepare", text);
  const parse = seedError === null ? null : summarise(await bench.call("measureParse", RUNS));
  const stringify = summarise(await bench.call("measureStringify", RUNS));
  const saves = await bench.call("measureSave", RUNS, SAVE_PAUSE_MS);
  return {
    label,
    counts,
    length: text.length,
    utf8Bytes: Buffer.byteLength(text),
    wide: hasWideCharacters(text),
    seedError,
    load,
    parse,
    stringify,
    save: summarise(saves.durations),
    saveFailures: saves.failures,
    firstFailure: saves.firstFailure,
    storedLength: saves.storedLength,
  };
}

/** The largest scale whose JSON is at most `limit` characters, to 1/16384 of the full size. */
function largestScaleWithin(limit: number): number {
  let fits = 0;
  let tooBig = 1;
  for (let step = 0; step < 14; step++) {
    const middle = (fits + tooBig) / 2;
    if (JSON.stringify(largeDocument({ scale: middle })).length <= limit) fits = middle;
    else tooBig = middle;
  }
  return fits;
}

const number = (value: number) => value.toLocaleString("en-GB");
const ms = (value: number) => value.toFixed(1);
const mib = (bytes: number) => (bytes / MIB).toFixed(2);
const errorName = (message: string) => message.split(":")[0] ?? message;

function countsCell(counts: DocumentCounts): string {
  return [counts.transactions, counts.reminders, counts.choreLog, 5 * counts.eventsPerFeed].map(number).join(" / ");
}

function timingRow(operation: string, document: string, summary: Summary, result: string): string[] {
  return [operation, document, ms(summary.median), ms(summary.min), ms(summary.max), ms(summary.first), result];
}

interface Environment {
  date: string;
  chromium: string;
  quotaOneByte: number;
  quotaWide: number;
  loadBefore: number;
  loadAfter: number;
  /** The lists that keep their size at every scale, in words. */
  fixedParts: string;
}

function fixedParts(doc: FamilyState): string {
  const { subjects, homework, grades, reading } = doc.education;
  const school = subjects.length + homework.length + grades.length + reading.length;
  const milestones = doc.goals.reduce((sum, goal) => sum + (goal.milestones?.length ?? 0), 0);
  return [
    `${doc.members.length} members`,
    `${doc.chores.length} chores`,
    `${doc.activities.length} activities`,
    `${doc.goals.length} goals (${milestones} milestones)`,
    `${doc.finances.categories.length} budget categories`,
    `${school} school records`,
    `${doc.shopping.length} shopping items`,
  ].join(", ");
}

function section(environment: Environment, measurements: readonly Measured[]): string {
  const cpuList = cpus();
  const machine = `${cpuList.length} cores (${cpuList[0]?.model.trim() ?? "unknown CPU"}), ${(totalmem() / 1024 ** 3).toFixed(1)} GiB memory, Linux ${release()}`;
  const lines = [
    `Measured ${environment.date} with \`npm run bench:store\`, which rewrites this section. Machine: ${machine}. One-minute load average ${environment.loadBefore.toFixed(1)} before and ${environment.loadAfter.toFixed(1)} after: other work shares the machine, so expect noise of up to about twice between runs. Browser: headless Chromium ${environment.chromium} (Debian's, driven by playwright-core); the program itself runs in WebKitGTK, whose quota and storage costs are not measured here.`,
    "",
    `The program's \`StateStore\` (app/state/store.ts), bundled and minified by Vite, runs in the page against the browser's local storage. Each figure is \`performance.now()\` inside the page, in milliseconds, over ${RUNS} runs; _first_ is the first of them (the page is reloaded before each document). Each save writes a new document that differs from the last in one field, as an edit does, after ${SAVE_PAUSE_MS / 1000} s of idle time. _stringify_ times \`JSON.stringify\` of the same documents: the part of a save before \`setItem\`.`,
    "",
    `The document comes from e2e/support/largeDocument.ts (seeded, the same every run): five years of a family, with ${environment.fixedParts} at every scale; the counts below are the lists that scale.`,
    "",
    `Local storage quota, measured for the key \`${STORAGE_KEY}\`: a value of at most ${number(environment.quotaOneByte)} characters of one-byte (Latin-1) text and ${number(environment.quotaWide)} of text with wider characters.`,
    "",
    markdownTable(
      [
        "document",
        "transactions / reminders / chore log / feed events",
        "JSON, UTF-16 code units",
        "JSON, UTF-8",
        "stored",
      ],
      measurements.map((m) => [
        m.label,
        countsCell(m.counts),
        `${number(m.length)} (${mib(2 * m.length)} MiB as UTF-16)`,
        `${number(m.utf8Bytes)} bytes (${mib(m.utf8Bytes)} MiB)`,
        m.seedError === null ? "yes" : `no, ${errorName(m.seedError)}`,
      ]),
    ),
    "",
  ];
  const timings: string[][] = [];
  for (const m of measurements) {
    if (m.load) timings.push(timingRow("`load()`", m.label, m.load, "the stored document"));
    if (m.parse) timings.push(timingRow("parse and merge only", m.label, m.parse, "`load()` minus the read"));
    timings.push(timingRow("stringify", m.label, m.stringify, ""));
    const result =
      m.saveFailures === 0
        ? `all ${RUNS} written`
        : `${m.saveFailures} of ${RUNS} failed: "${m.firstFailure?.message ?? ""}", ${errorName(m.firstFailure?.error ?? "")}`;
    timings.push(timingRow("`save(doc)`", m.label, m.save, result));
  }
  lines.push(markdownTable(["operation", "document", "median", "min", "max", "first", "result"], timings));
  const full = measurements[0];
  const fitting = measurements[1];
  if (full && full.seedError !== null && fitting) {
    const quota = full.wide ? environment.quotaWide : environment.quotaOneByte;
    const over = ((full.length / quota - 1) * 100).toFixed(0);
    const left = full.storedLength === null ? "left local storage empty" : "left the earlier text in place";
    const share = ((fitting.counts.transactions / FULL_COUNTS.transactions) * 100).toFixed(1);
    lines.push(
      "",
      `**The full document does not fit.** Its ${number(full.length)} characters are ${over}% over the quota. Writing it threw \`${full.seedError}\` Every \`save(doc)\` of it logged "${full.firstFailure?.message ?? ""}" with that error and ${left}. In the program the last document that fitted stays stored, so every change made after a family's data outgrows the quota is lost at the next start. The largest document that fits is ${share}% of the full size (${countsCell(fitting.counts)}).`,
    );
  }
  return lines.join("\n");
}

async function writeSection(body: string): Promise<void> {
  const existing = await readFile(RESULTS_FILE, "utf8").catch((error: NodeJS.ErrnoException) => {
    if (error.code === "ENOENT") return null;
    throw error;
  });
  await writeFile(RESULTS_FILE, replaceSection(existing, HEADING, body));
}

it("times load and save of a large document in Chromium and records the figures", async () => {
  const loadBefore = loadavg()[0] ?? 0;
  const bundle = await buildBundle();
  const browser = await launchChromium();
  try {
    const bench = await BenchPage.open(browser, bundle);
    const quotaOneByte = await bench.call("largestValue", "x");
    const quotaWide = await bench.call("largestValue", "\u20ac");

    const fullDoc = largeDocument();
    const measurements = [await measure(bench, "full", countsAtScale(1), JSON.stringify(fullDoc))];
    let stored = measurements[0];
    if (stored && stored.seedError !== null) {
      const scale = largestScaleWithin(stored.wide ? quotaWide : quotaOneByte);
      const text = JSON.stringify(largeDocument({ scale }));
      stored = await measure(bench, "largest that fits", countsAtScale(scale), text);
      expect(stored.seedError).toBeNull();
      expect(stored.saveFailures).toBe(0);
      expect(stored.storedLength).toBe(stored.length);
      measurements.push(stored);
      // A single emoji makes the whole text two bytes a character inside the engine; the same
      // document with every wide code unit swapped for "?" keeps its length and shows that cost.
      if (stored.wide) {
        const narrow = text.replace(/[\u0100-\uffff]/g, "?");
        measurements.push(await measure(bench, "largest that fits, emoji as ?", countsAtScale(scale), narrow));
      }
    }
    const environment: Environment = {
      date: new Date().toISOString().slice(0, 10),
      chromium: browser.version(),
      quotaOneByte,
      quotaWide,
      loadBefore,
      loadAfter: loadavg()[0] ?? 0,
      fixedParts: fixedParts(fullDoc),
    };
    const body = section(environment, measurements);
    await writeSection(body);
    console.log(`${HEADING}\n\n${body}`);
  } finally {
    await browser.close();
  }
});
