// The screens bench in the program's own window (the automation build under Xvfb, driven by
// WebKitWebDriver), and where a small document's start goes, from the page's own marks. Run with
// `npm run bench:screens-window`; it is a measurement, not a test of behaviour.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, it } from "vitest";
import { programEnv, VirtualDisplay, WebDriverSession } from "../e2e/host/webdriver";
import { largeDocument } from "../e2e/support/largeDocument";
import { markdownTable, median, recordSection } from "./resultsFile";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
const RESULTS = fileURLToPath(new URL("./RESULTS.md", import.meta.url));
const RUNS = Number(process.env.SCREENS_BENCH_RUNS ?? 5);
const LABEL = process.env.SCREENS_BENCH_LABEL ?? "this build";
// Inside the generated history, so this month's lists are as full as any.
const NOW = "2026-06-15T10:00:00";
const SCALE = 0.716;

let display: VirtualDisplay;
let home: string;
beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-bench-screens-"));
  display = await VirtualDisplay.start();
});
afterAll(async () => {
  await display?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const ms = (value: number) => `${Math.round(value)}`;

/** Installed after the load: the clock set to NOW, a long-task record where the engine has one, and the timer. */
const INSTRUMENT = `
  const RealDate = Date;
  const shift = new RealDate(arguments[0]).getTime() - RealDate.now();
  class ShiftedDate extends RealDate {
    constructor(...args) { if (args.length === 0) super(RealDate.now() + shift); else super(...args); }
    static now() { return RealDate.now() + shift; }
  }
  globalThis.Date = ShiftedDate;
  // Gaps between turns of the event loop stand in for long tasks, which WebKit does not report.
  window.benchGaps = [];
  let last = performance.now();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 50) benchGaps.push({ start: last, duration: now - last });
    last = now;
    channel.port2.postMessage(null);
  };
  channel.port2.postMessage(null);
  return null;`;

/** Dispatches the input in the page and resolves to the time until the end of the next frame. */
const ACT = `
  const [kind, selector, text] = a;
  const find = () => {
    for (const element of document.querySelectorAll(selector.css)) {
      if (!selector.text || element.textContent.trim() === selector.text) {
        if (element.offsetParent !== null) return element;
      }
    }
    throw new Error("not found: " + JSON.stringify(selector));
  };
  const target = find();
  if (kind === "enter") {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(target, text);
    target.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
  }
  const start = performance.now();
  if (kind === "enter") target.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  else target.click();
  const end = await new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now()), 0)));
  await new Promise((r) => setTimeout(r, 1500));
  const longest = Math.max(0, ...benchGaps.filter((g) => g.start + g.duration >= start).map((g) => g.duration));
  return [end - start, longest];`;

type Selector = { css: string; text?: string };
const nav = (name: string): Selector => ({ css: "nav[aria-label=Sections] button", text: name });

interface Step {
  kind: "click" | "enter";
  selector: Selector;
  text?: string;
}

interface Operation {
  name: string;
  prepare: Step[];
  act: Step;
  after?: Step[];
}

const click = (selector: Selector): Step => ({ kind: "click", selector });

const OPERATIONS: readonly Operation[] = [
  {
    name: "add shopping item",
    prepare: [click(nav("Shopping"))],
    act: { kind: "enter", selector: { css: "input[aria-label=Item]" }, text: "Bench item" },
  },
  { name: "tick chore", prepare: [click(nav("Chores"))], act: click({ css: "button[aria-label='Toggle chore']" }) },
  { name: "switch to Calendar", prepare: [click(nav("Home"))], act: click(nav("Calendar")) },
  { name: "next month", prepare: [click(nav("Calendar"))], act: click({ css: "button[aria-label='Next month']" }) },
  { name: "switch to Finances", prepare: [click(nav("Home"))], act: click(nav("Finances")) },
  { name: "switch to Reminders", prepare: [click(nav("Home"))], act: click(nav("Reminders")) },
  {
    name: "open Transaction dialog",
    prepare: [click(nav("Finances"))],
    act: click({ css: "main button", text: "Transaction" }),
    after: [click({ css: "[role=dialog] button", text: "Cancel" })],
  },
];

async function run(session: WebDriverSession, step: Step): Promise<[number, number]> {
  const result = await session.executeAsyncScript<[number, number] | { scriptError: string }>(ACT, [
    step.kind,
    step.selector,
    step.text ?? "",
  ]);
  if (!Array.isArray(result)) throw new Error(result.scriptError);
  return result;
}

/** A fresh home for one launch, holding the document when there is one. */
function seeded(label: string, text: string | null) {
  const root = join(home, `${label}-${Math.random().toString(36).slice(2)}`);
  const file = join(root, "data", "kinloom", "documents", "kinloom.v1.json");
  mkdirSync(dirname(file), { recursive: true });
  if (text !== null) writeFileSync(file, text);
  return programEnv(display, root);
}

/** Where a launch's time goes, from the page's own marks, in ms from the start of navigation. */
const TIMELINE = `
  const drawn = performance.getEntriesByName("kinloom:drawn")[0];
  if (!drawn || !document.title.includes("Kinloom")) return null;
  const nav = performance.getEntriesByType("navigation")[0];
  const read = performance.getEntriesByName("kinloom:read")[0];
  const script = performance.getEntriesByName("kinloom:script")[0];
  const paint = performance.getEntriesByType("paint").find((p) => p.name === "first-paint");
  const resources = performance.getEntriesByType("resource").map((r) => [r.name.replace(/^.*\\//, ""), Math.round(r.startTime), Math.round(r.responseEnd)]);
  return {
    sinceLaunch: performance.timeOrigin - a[0],
    response: nav ? nav.responseEnd : -1,
    domInteractive: nav ? nav.domInteractive : -1,
    script: script.startTime,
    readStart: read ? read.startTime : -1,
    readEnd: read ? read.startTime + read.duration : -1,
    drawn: drawn.startTime,
    firstPaint: paint ? paint.startTime : -1,
    resources,
  };`;

it("times the screens and the start in the window", async () => {
  const large = JSON.stringify(largeDocument({ scale: SCALE }));
  const small = JSON.stringify({
    members: [{ id: "m1", name: "Ann", role: "parent", age: "", color: "#6366f1" }],
    reminders: [
      { id: "r1", memberId: "m1", title: "Dentist", datetime: "2030-01-01T09:00:00.000Z", repeat: "none", done: false },
      { id: "r2", memberId: "m1", title: "Books", datetime: "2030-01-02T09:00:00.000Z", repeat: "none", done: false },
    ],
  });
  const loadBefore = loadavg()[0] ?? 0;

  // Start: small document, fresh profile each launch.
  const timelines: Record<string, number>[] = [];
  let resources = "";
  const loads: Record<"empty" | "large", number[]> = { empty: [], large: [] };
  for (let launch = 0; launch < RUNS; launch++) {
    for (const [kind, text] of [
      ["small", small],
      ["empty", null],
      ["large", large],
    ] as const) {
      const env = seeded(kind, text);
      const launched = Date.now();
      const session = await WebDriverSession.start({ binary, env });
      try {
        const timeline = await session.waitForScript<Record<string, number> & { resources: unknown }>(
          "the drawn home screen",
          TIMELINE.replace("a[0]", "arguments[0]"),
          [launched],
          120_000,
        );
        if (kind === "small") {
          const { resources: list, ...figures } = timeline;
          timelines.push(figures);
          resources = JSON.stringify(list);
        } else loads[kind].push(timeline.drawn ?? 0);
      } finally {
        await session.stop();
      }
    }
  }

  // Operations on the large document, one launch.
  const session = await WebDriverSession.start({ binary, env: seeded("ops", large) });
  const rows: string[][] = [
    [
      "load to home drawn (from navigation start)",
      ms(median(loads.empty)),
      ms(median(loads.large)),
      `${(median(loads.large) / median(loads.empty)).toFixed(2)}× empty`,
      "",
    ],
  ];
  try {
    await session.waitForScript(
      "the drawn home screen",
      `return performance.getEntriesByName("kinloom:drawn")[0] ? 1 : null;`,
      [],
      120_000,
    );
    await session.executeScript(INSTRUMENT, [NOW]);
    for (const operation of OPERATIONS) {
      const figures: [number, number][] = [];
      for (let repeat = 0; repeat < RUNS; repeat++) {
        for (const step of operation.prepare) await run(session, step);
        figures.push(await run(session, operation.act));
        for (const step of operation.after ?? []) await run(session, step);
      }
      rows.push([
        operation.name,
        "",
        ms(median(figures.map((f) => f[0]))),
        figures.map((f) => ms(f[0])).join(" "),
        ms(Math.max(...figures.map((f) => f[1]))),
      ]);
    }
  } finally {
    await session.stop();
  }
  const loadAfter = loadavg()[0] ?? 0;

  const phase = (key: string) => ms(median(timelines.map((t) => t[key] ?? 0)));
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npm run bench:screens-window\` (SCREENS_BENCH_LABEL="${LABEL}"): the automation build (${binary.replace(/^.*\//, "")}) under Xvfb, driven by WebKitWebDriver, on 2 cores shared with other work; one-minute load average ${loadBefore.toFixed(1)} at the start and ${loadAfter.toFixed(1)} at the end.`,
    "",
    `Operations on the generated history at scale ${SCALE} (${large.length.toLocaleString("en")} characters) in the program's data folder, page clock set to ${NOW}. Inputs are dispatched in the page (a click, or Enter in the item field); each figure is the median of ${RUNS}, in milliseconds, to the end of the next frame. WebKit reports no long tasks, so the last column is the longest gap between turns of the page's event loop from the input until 1.5 s after it (the worst run). Loads: median of ${RUNS} launches each, navigation start to the first frame after the first render (the kinloom:drawn mark).`,
    "",
    markdownTable(["operation", "empty document", "large document", "large, each run", "longest gap"], rows),
    "",
    `Where a small document's start goes (two open reminders; median of ${RUNS} launches with fresh data, in ms from the start of navigation): WebDriver's launch to navigation start ${phase("sinceLaunch")}, page response ${phase("response")}, DOM interactive ${phase("domInteractive")}, app script running ${phase("script")}, data-folder read ${phase("readStart")} to ${phase("readEnd")}, first paint ${phase("firstPaint")}, data drawn ${phase("drawn")}. Resources of the last launch (name, start, end): ${resources}.`,
  ].join("\n");
  await recordSection(RESULTS, `## Screens in the window: ${LABEL}`, body);
  expect(rows.length).toBe(OPERATIONS.length + 1);
});
