// The family document in the program's own window, at 5 MB and 25 MB: how long loading and
// saving take, and the longest the page's main thread is blocked while the user types during
// a save. Runs the automation build under Xvfb (`npm run bench:window`); figures go to RESULTS.md.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, it } from "vitest";
import { programEnv, VirtualDisplay, WebDriverSession } from "../e2e/host/webdriver";
import { documentOfAtLeast, largeDocument } from "../e2e/support/largeDocument";
import { markdownTable, median, recordSection } from "./resultsFile";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
const RESULTS = new URL("./RESULTS.md", import.meta.url);
const LAUNCHES = Number(process.env.KINLOOM_BENCH_LAUNCHES ?? 5);
const EDITS = Number(process.env.KINLOOM_BENCH_EDITS ?? 5);

let display: VirtualDisplay;
let home: string;
beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-bench-window-"));
  display = await VirtualDisplay.start();
});
afterAll(async () => {
  await display?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const ms = (value: number) => `${Math.round(value).toLocaleString("en-US")} ms`;

/** A document of about `chars` characters: a shorter history below the full one, more histories above. */
function documentOfAbout(chars: number) {
  const full = JSON.stringify(largeDocument()).length;
  return chars <= full ? largeDocument({ scale: chars / full }) : documentOfAtLeast(chars);
}

interface Figures {
  size: number;
  loadedAt: number[];
  read: number[];
  saves: number[];
  longestBlock: number[];
  typingAlone: number[];
  send: number[];
  mirror: number[];
}

async function measure(label: string, chars: number): Promise<Figures> {
  const root = join(home, label);
  const documentFile = join(root, "data", "kinloom", "documents", "kinloom.v1.json");
  const text = JSON.stringify(documentOfAbout(chars));
  mkdirSync(dirname(documentFile), { recursive: true });
  writeFileSync(documentFile, text);
  const env = programEnv(display, root);
  const figures: Figures = {
    size: text.length,
    loadedAt: [],
    read: [],
    saves: [],
    longestBlock: [],
    typingAlone: [],
    send: [],
    mirror: [],
  };

  for (let launch = 0; launch < LAUNCHES; launch++) {
    const session = await WebDriverSession.start({ binary, env });
    try {
      const [loadedAt, read] = await session.waitForScript<[number, number]>(
        "the loaded document",
        `const loaded = performance.getEntriesByName("kinloom:document-loaded")[0];
         const read = performance.getEntriesByName("kinloom:read")[0];
         return loaded && read && document.title.includes("Kinloom") ? [loaded.startTime, read.duration] : null;`,
        [],
        120_000,
      );
      figures.loadedAt.push(loadedAt);
      figures.read.push(read);
      if (launch > 0) continue;

      // Edits through the shopping list's field; while each is saved, more is typed into it.
      await session.click(await session.waitForElement("//button[normalize-space()='Shopping']", 60_000));
      const field = await session.waitForElement("input[aria-label=Item]");
      for (let edit = 0; edit < EDITS; edit++) {
        await session.executeScript(
          `window.kinloomGaps = { longest: 0, running: true };
           let last = performance.now();
           const channel = new MessageChannel();
           channel.port1.onmessage = () => {
             const now = performance.now();
             kinloomGaps.longest = Math.max(kinloomGaps.longest, now - last);
             last = now;
             if (kinloomGaps.running) channel.port2.postMessage(null);
           };
           channel.port2.postMessage(null);
           performance.clearMeasures("kinloom:save:document");
           return null;`,
        );
        // The same typing without a save first: what the machine and the page give anyway.
        await session.sendKeys(field, `item ${edit}`);
        figures.typingAlone.push(
          await session.executeScript<number>("const l = kinloomGaps.longest; kinloomGaps.longest = 0; return l;"),
        );
        await session.sendKeys(field, "\uE007");
        await session.sendKeys(field, "typed while the family's data is saved");
        const [save, longest, send, mirror] = await session.waitForScript<[number, number, number, number]>(
          "the save",
          `const save = performance.getEntriesByName("kinloom:save:document")[0];
           if (!save) return null;
           const mirror = performance.getEntriesByName("kinloom:mirror").at(-1);
           if (!mirror || mirror.startTime < save.startTime) return null;
           kinloomGaps.running = false;
           const send = performance.getEntriesByName("kinloom:send:document").at(-1);
           return [save.duration, kinloomGaps.longest, send.duration, mirror.duration];`,
          [],
          120_000,
        );
        figures.saves.push(save);
        figures.longestBlock.push(longest);
        figures.send.push(send);
        figures.mirror.push(mirror);
        await session.clear(field);
        await new Promise((done) => setTimeout(done, 500));
      }
    } finally {
      await session.stop();
    }
  }
  return figures;
}

it("measures loading, saving and typing with large documents in the window", async () => {
  const rows: string[][] = [];
  for (const [label, chars] of [
    ["5 MB", 5_000_000],
    ["25 MB", 25_000_000],
  ] as const) {
    const f = await measure(label.replace(" ", ""), chars);
    rows.push([
      `${label} (${(f.size / 1e6).toFixed(1)} M characters)`,
      ms(median(f.read)),
      ms(median(f.loadedAt)),
      ms(median(f.saves)),
      ms(median(f.longestBlock)),
      ms(Math.max(...f.longestBlock)),
      ms(median(f.typingAlone)),
      ms(median(f.send)),
      ms(median(f.mirror)),
    ]);
  }
  const cpu = execFileSync("nproc", { encoding: "utf8" }).trim();
  const body = [
    `Measured ${new Date().toISOString().slice(0, 10)} with \`npm run bench:window\`: the automation build under Xvfb, ${cpu} cores, load average ${loadavg()
      .map((l) => l.toFixed(1))
      .join(" / ")} (1 / 5 / 15 min) at the end of the run, so on a busy machine.`,
    `Documents from e2e/support/largeDocument.ts, seeded in the data folder. Medians over ${LAUNCHES} launches (load) and ${EDITS} edits (save).`,
    "",
    markdownTable(
      [
        "document",
        "read + parse",
        "loaded (from navigation start)",
        "save (serialise in slices, write, fsync, rename)",
        "longest block while typing during a save (median)",
        "(worst)",
        "typing alone, no save (median)",
        "handing the body to fetch",
        "local storage copy",
      ],
      rows,
    ),
    "",
    "A save is the time from the first slice of serialisation to the host's answer; the page stays responsive between slices.",
    "The longest block is the largest gap between two turns of the page's event loop, from the edit (Enter) through typing 38 more characters until the save is answered; typing alone is the same measure while typing the item's name, before Enter. The last two columns are single blocks inside a save: the synchronous part of the `fetch` call that hands over the body, and the copy into local storage (\"kinloom.v1\"), made only while the document fits there.",
  ].join("\n");
  await recordSection(fileURLToPath(RESULTS), "## Large documents in the window", body);
}, 3_600_000);
