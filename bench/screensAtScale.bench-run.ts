// Times what a person does on the built app in Chromium, on an empty document and on the largest
// family history that fits local storage, and records the figures in RESULTS.md. Run with
// `npm run bench:screens` after `npm run build` (KINLOOM_DIST_DIR picks another build, for a before
// and after); it is a measurement, not a test of behaviour.
import { loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { FamilyState } from "../app/state/types";
import { AppHarness, STORAGE_KEY } from "../e2e/support/app";
import { largeDocument } from "../e2e/support/largeDocument";
import { markdownTable, median, recordSection } from "./resultsFile";

const RUNS = Number(process.env.SCREENS_BENCH_RUNS ?? 5);
const LABEL = process.env.SCREENS_BENCH_LABEL ?? "this build";
const RESULTS_FILE = fileURLToPath(new URL("RESULTS.md", import.meta.url));
const HEADING = `## Screens at scale: ${LABEL}`;
// What local storage holds for the document's key, in characters.
const QUOTA = 5_242_880 - STORAGE_KEY.length;
// Inside the generated history, so this month's lists are as full as any.
const NOW = "2026-06-15T10:00:00";
// Time after an input in which the work it set off (a save, effects) is still counted as its long tasks.
const SETTLE_MS = 1500;

/** The largest scale of the generated history whose JSON still fits local storage. */
function largestFitting(): { doc: FamilyState; text: string } {
  let [low, high] = [0.5, 1];
  let best = largeDocument({ scale: low });
  for (let step = 0; step < 12; step++) {
    const scale = (low + high) / 2;
    const doc = largeDocument({ scale });
    if (JSON.stringify(doc).length <= QUOTA) [low, best] = [scale, doc];
    else high = scale;
  }
  return { doc: best, text: JSON.stringify(best) };
}

/**
 * Installed before the page's script: a clock set to NOW (timers untouched), a record of long tasks,
 * and `kinloomBench.arm(type)`, which resolves to the time from the next such input event to the
 * end of the frame drawn after it.
 */
function instrument(now: string) {
  const RealDate = Date;
  const shift = new RealDate(now).getTime() - RealDate.now();
  class ShiftedDate extends RealDate {
    constructor(...args: unknown[]) {
      if (args.length === 0) super(RealDate.now() + shift);
      else super(...(args as [string]));
    }
    static override now() {
      return RealDate.now() + shift;
    }
  }
  globalThis.Date = ShiftedDate as DateConstructor;

  const longTasks: { start: number; duration: number }[] = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: "longtask", buffered: true });

  const afterFrame = () =>
    new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

  // The first frame that shows the home screen's heading, from the start of navigation.
  const homeDrawn = new Promise<number>((resolve) => {
    const look = () => {
      if (document.querySelector("h1")?.textContent === "Kinloom") {
        setTimeout(() => resolve(performance.now()), 0);
      } else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });

  let armed: Promise<{ start: number; end: number }> | null = null;
  Object.assign(globalThis, {
    kinloomBench: {
      homeDrawn: () => homeDrawn,
      arm(type: string) {
        armed = new Promise((resolve) => {
          addEventListener(
            type,
            (event) => {
              const start = event.timeStamp;
              void afterFrame().then((end) => resolve({ start, end }));
            },
            { capture: true, once: true },
          );
        });
      },
      measured: () => armed,
      longestSince: (start: number) =>
        Math.max(0, ...longTasks.filter((t) => t.start + t.duration >= start).map((t) => t.duration)),
    },
  });
}

interface Timing {
  frame: number;
  longest: number;
}

async function timed(page: Page, type: "click" | "keydown", act: () => Promise<void>): Promise<Timing> {
  await page.evaluate((type) => (globalThis as unknown as BenchGlobal).kinloomBench.arm(type), type);
  await act();
  const { start, end } = await page.evaluate(() => (globalThis as unknown as BenchGlobal).kinloomBench.measured());
  await page.waitForTimeout(SETTLE_MS);
  const longest = await page.evaluate(
    (start) => (globalThis as unknown as BenchGlobal).kinloomBench.longestSince(start),
    start,
  );
  return { frame: end - start, longest };
}

interface BenchGlobal {
  kinloomBench: {
    homeDrawn(): Promise<number>;
    arm(type: string): void;
    measured(): Promise<{ start: number; end: number }>;
    longestSince(start: number): number;
  };
}

const section = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name, exact: true }).first();

// The home screen's heading is the program's name.
const heading = (page: Page, name: string) =>
  page.getByRole("heading", { level: 1, name: name === "Home" ? "Kinloom" : name, exact: true });

async function goTo(page: Page, name: string): Promise<void> {
  await section(page, name).click();
  await heading(page, name).waitFor();
  await page.waitForTimeout(300);
}

/** Each operation: what readies it (not timed), then the timed input. */
interface Operation {
  name: string;
  prepare(page: Page, run: number): Promise<void>;
  type: "click" | "keydown";
  act(page: Page, run: number): Promise<void>;
  /** Leaves the screen as the next run expects it (not timed). */
  after?(page: Page): Promise<void>;
}

const switchTo = (name: string): Operation => ({
  name: `switch to ${name}`,
  prepare: (page) => goTo(page, "Home"),
  type: "click",
  act: async (page) => {
    await section(page, name).click();
    await heading(page, name).waitFor();
  },
});

const OPERATIONS: readonly Operation[] = [
  {
    name: "add shopping item",
    prepare: async (page, run) => {
      await goTo(page, "Shopping");
      await page.getByRole("textbox", { name: "Item" }).fill(`Bench item ${run}`);
    },
    type: "keydown",
    act: (page) => page.getByRole("textbox", { name: "Item" }).press("Enter"),
  },
  {
    name: "tick chore",
    prepare: (page) => goTo(page, "Chores"),
    type: "click",
    act: (page) => page.getByRole("button", { name: "Toggle chore" }).first().click(),
  },
  {
    name: "save transaction",
    prepare: async (page) => {
      await goTo(page, "Finances");
      await page.getByRole("button", { name: "Transaction", exact: true }).click();
      await page.getByRole("dialog").getByRole("spinbutton", { name: "Amount" }).fill("12.5");
    },
    type: "click",
    act: async (page) => {
      await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },
  switchTo("Calendar"),
  {
    name: "next month",
    prepare: (page) => goTo(page, "Calendar"),
    type: "click",
    act: (page) => page.getByRole("button", { name: "Next month" }).click(),
  },
  switchTo("Finances"),
  switchTo("Reminders"),
  {
    name: "open Transaction dialog",
    prepare: (page) => goTo(page, "Finances"),
    type: "click",
    act: async (page) => {
      await page.getByRole("button", { name: "Transaction", exact: true }).click();
      await page.getByRole("dialog").waitFor();
    },
    after: async (page) => {
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
    },
  },
];

const ms = (value: number) => `${Math.round(value)}`;

let harness: AppHarness;
beforeAll(async () => {
  harness = await AppHarness.start();
});
afterAll(async () => {
  await harness?.stop();
});

async function openWith(text: string | null): Promise<{ page: Page; load: number; close(): Promise<void> }> {
  const { context, page } = await harness.open({
    storage: text === null ? {} : { [STORAGE_KEY]: text },
    viewport: { width: 1280, height: 800 },
  });
  await context.addInitScript(instrument, NOW);
  // The storage is seeded by the first navigation; this one starts with the clock and the record in place.
  await page.reload();
  const load = await page.evaluate(() => (globalThis as unknown as BenchGlobal).kinloomBench.homeDrawn());
  await page.waitForTimeout(SETTLE_MS);
  return { page, load, close: () => context.close() };
}

it("times loading, switching and editing on an empty and a large document", async () => {
  const large = largestFitting();
  const t = large.doc;
  const counts = `${t.finances.transactions.length} / ${t.reminders.length} / ${t.choreLog.length} / ${t.feeds.reduce((n, f) => n + f.events.length, 0)}`;
  const loadBefore = loadavg()[0] ?? 0;

  const loads: Record<"empty" | "large", number[]> = { empty: [], large: [] };
  const loadLongest: Record<"empty" | "large", number[]> = { empty: [], large: [] };
  for (let run = 0; run < RUNS; run++) {
    // Alternating, so both share the machine's state.
    for (const [kind, text] of [
      ["empty", null],
      ["large", large.text],
    ] as const) {
      const opened = await openWith(text);
      loads[kind].push(opened.load);
      loadLongest[kind].push(
        await opened.page.evaluate(() => (globalThis as unknown as BenchGlobal).kinloomBench.longestSince(0)),
      );
      await opened.close();
    }
  }

  const rows: string[][] = [
    [
      "load to home drawn",
      ms(median(loads.empty)),
      ms(median(loads.large)),
      `${(median(loads.large) / median(loads.empty)).toFixed(2)}× empty`,
      ms(median(loadLongest.large)),
    ],
  ];
  for (const operation of OPERATIONS) {
    const figures: Record<"empty" | "large", Timing[]> = { empty: [], large: [] };
    for (const [kind, text] of [
      ["empty", null],
      ["large", large.text],
    ] as const) {
      // The empty document has no chore to tick.
      if (kind === "empty" && operation.name === "tick chore") continue;
      const opened = await openWith(text);
      for (let run = 0; run < RUNS; run++) {
        await operation.prepare(opened.page, run);
        figures[kind].push(await timed(opened.page, operation.type, () => operation.act(opened.page, run)));
        await operation.after?.(opened.page);
      }
      await opened.close();
    }
    const frames = (kind: "empty" | "large") => figures[kind].map((f) => f.frame);
    rows.push([
      operation.name,
      figures.empty.length ? ms(median(frames("empty"))) : "-",
      ms(median(frames("large"))),
      figures.large.map((f) => ms(f.frame)).join(" "),
      ms(Math.max(...figures.large.map((f) => f.longest))),
    ]);
  }
  const loadAfter = loadavg()[0] ?? 0;

  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npm run bench:screens\` (SCREENS_BENCH_LABEL="${LABEL}"), in Debian's headless Chromium at 1280×800 on 2 cores shared with other work; one-minute load average ${loadBefore.toFixed(1)} at the start and ${loadAfter.toFixed(1)} at the end.`,
    "",
    `The built app from a local server, with its clock set to ${NOW} (inside the generated history, so this month's lists are full). The large document is the largest scale of e2e/support/largeDocument.ts that fits local storage: ${large.text.length.toLocaleString("en")} characters, ${counts} transactions / reminders / chore log entries / feed events. Each figure is the median of ${RUNS}, in milliseconds, from the input event (click or key) to the end of the next frame drawn after it; loads run from the start of navigation to the first frame showing the home screen. _Longest task_ is the longest task the browser reported from the input until ${SETTLE_MS} ms after it (the worst of the runs), so work moved after the frame, such as the save, still counts.`,
    "",
    markdownTable(["operation", "empty document", "large document", "large, each run", "longest task, large"], rows),
  ].join("\n");
  await recordSection(RESULTS_FILE, HEADING, body);
  expect(rows.length).toBe(OPERATIONS.length + 1);
});
