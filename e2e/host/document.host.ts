// The family document in the program's own window: kept in the data folder past local
// storage's quota, whole after a kill at any moment, and opened from an older data folder.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { documentOfAtLeast, largeDocument, seededRandom } from "../support/largeDocument";
import { abandon, isRunning, programEnv, programPid, untilTrue, VirtualDisplay, WebDriverSession } from "./webdriver";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
const LOCAL_QUOTA = 5_242_880;

let display: VirtualDisplay;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-document-"));
  display = await VirtualDisplay.start();
});

afterAll(async () => {
  await display?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

/** One user's folders: the program keeps everything under `data`. */
function profile(name: string) {
  const root = join(home, name);
  const data = join(root, "data", "kinloom");
  return {
    root,
    documentFile: join(data, "documents", "kinloom.v1.json"),
    previousFile: join(data, "documents", "kinloom.v1.previous.json"),
    localStorageFile: join(data, "localstorage", "kinloom_localhost_0.localstorage"),
    env: programEnv(display, root, { TZ: "UTC" }),
  };
}
type Profile = ReturnType<typeof profile>;

/** The keys in the web view's local storage (none while WebKit has not made its table). */
function localStorageKeys(user: Profile): string[] {
  if (!existsSync(user.localStorageFile)) return [];
  const tables = execFileSync("sqlite3", [user.localStorageFile, "select name from sqlite_master"], {
    encoding: "utf8",
  });
  if (!tables.split("\n").includes("ItemTable")) return [];
  const keys = execFileSync("sqlite3", [user.localStorageFile, "select key from ItemTable"], { encoding: "utf8" });
  return keys.split("\n").filter(Boolean);
}

function readJson(file: string): unknown {
  return JSON.parse(readFileSync(file, "utf8"));
}

/** The reminders not done, as the window title counts them. */
function titleOf(doc: { reminders: readonly { done: boolean }[] }): string {
  const open = doc.reminders.filter((r) => !r.done).length;
  return open > 0 ? `(${open}) Kinloom` : "Kinloom";
}

function waitForTitle(session: WebDriverSession, title: string): Promise<string> {
  return session.waitForScript(
    title,
    "return document.title === arguments[0] ? document.title : null;",
    [title],
    60_000,
  );
}

const button = (text: string) => `//button[contains(normalize-space(), '${text}')]`;

describe("the family document in the program's window", () => {
  it("saves a 25 MB document, writes it before the window closes, and opens all of it again", async () => {
    const user = profile("large");
    const doc = documentOfAtLeast(25_000_000);
    const text = JSON.stringify(doc);
    const file = join(user.root, "family.json");
    mkdirSync(user.root, { recursive: true });
    writeFileSync(file, text);

    const first = await WebDriverSession.start({ binary, env: user.env });
    try {
      await first.click(await first.waitForElement(button("Family data"), 30_000));
      const input = await first.waitForElement("input[type=file]");
      await first.sendKeys(input, file);
      await first.click(await first.waitForElement(button("Replace my family data"), 60_000));
      await waitForTitle(first, titleOf(doc));
      // Closed as a desktop closes it, the moment the import is on screen: the write is still under way.
      const pid = programPid(first);
      process.kill(pid, "SIGTERM");
      await untilTrue("the program to exit", () => !isRunning(pid), 150_000);
    } finally {
      await abandon(first);
    }
    expect(readJson(user.documentFile)).toEqual(doc);
    // Far past local storage's quota, so "kinloom.v1" holds no copy, rather than a stale one.
    expect(localStorageKeys(user)).not.toContain("kinloom.v1");

    const second = await WebDriverSession.start({ binary, env: user.env });
    try {
      await waitForTitle(second, titleOf(doc));
      const shown = await second.executeScript<string>("return document.body.innerText;");
      expect(shown).toContain(`${doc.members.length} members - ${doc.activities.length} activities`);

      // The import kept the empty family it replaced; restoring that snapshot brings it back.
      await second.click(await second.waitForElement(button("Family data")));
      const snapshots = await second.waitForScript<string[]>(
        "the snapshots",
        `const rows = [...document.querySelectorAll("[role=dialog] li span")].map((s) => s.textContent);
         return rows.length >= 2 ? rows : null;`,
      );
      // Newest first: the import's own, then the day's first version.
      expect(snapshots).toEqual([
        expect.stringMatching(/^Before the import of \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/),
        expect.stringMatching(/^Start of \d{4}-\d{2}-\d{2}$/),
      ]);
      await second.click(await second.findElement(`//li[span[starts-with(., 'Before the import')]]//button`));
      await second.click(await second.waitForElement(button("Replace my family data")));
      await waitForTitle(second, "Kinloom");
      await untilTrue(
        "the restored document on disk",
        () => (readJson(user.documentFile) as typeof doc).members.length === 0,
      );
    } finally {
      await second.stop();
    }
  }, 300_000);

  it("never leaves a partial or older document when killed during a stream of saves", async () => {
    const user = profile("killed");
    const seed = Number(process.env.KINLOOM_KILL_SEED ?? 16);
    const random = seededRandom(seed);
    const start = largeDocument({ scale: 0.1 });
    mkdirSync(dirname(user.documentFile), { recursive: true });
    writeFileSync(user.documentFile, JSON.stringify({ ...start, shopping: [] }));

    type Stored = { shopping: { name: string }[] };
    // The items are "item 1", "item 2", … added one after another, newest first.
    const itemsOf = (doc: Stored) => doc.shopping.map((s) => s.name);
    const expectWhole = (file: string, atLeast: number): number => {
      const names = itemsOf(readJson(file) as Stored);
      expect(names).toEqual(Array.from({ length: names.length }, (_, i) => `item ${names.length - i}`));
      expect(names.length).toBeGreaterThanOrEqual(atLeast);
      return names.length;
    };

    let finished = 0;
    const runs = Number(process.env.KINLOOM_KILL_RUNS ?? 50);
    for (let run = 0; run < runs; run++) {
      const session = await WebDriverSession.start({ binary, env: user.env });
      try {
        await session.click(await session.waitForElement(button("Shopping"), 30_000));
        await session.waitForElement("input[aria-label=Item]");
        // A stream of additions through the shopping list's own field, numbered on from what is stored.
        await session.executeScript(
          `const input = document.querySelector("input[aria-label=Item]");
           let n = arguments[0];
           const pause = (ms) => new Promise((r) => setTimeout(r, ms));
           (async () => {
             for (;;) {
               input.value = "item " + ++n;
               input.dispatchEvent(new Event("input", { bubbles: true }));
               await pause(0);
               input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
               await pause(10);
             }
           })();`,
          [finished],
        );
        const pid = programPid(session);
        // Every version read while saves go on is whole; none is older than one read before it.
        const watch = async (until: () => boolean) => {
          while (!until()) {
            finished = expectWhole(user.documentFile, finished);
            await new Promise((done) => setTimeout(done, 20));
          }
        };
        // Once the stream's first save is on disk, at a random moment within the next 1.5 s.
        const before = finished;
        await watch(() => finished > before);
        const killAt = Date.now() + random() * 1500;
        await watch(() => Date.now() >= killAt);
        process.kill(pid, "SIGKILL");
        await untilTrue("the killed program to go", () => !isRunning(pid));
      } finally {
        await abandon(session);
      }
      finished = expectWhole(user.documentFile, finished);
      if (existsSync(user.previousFile)) expectWhole(user.previousFile, 0);
    }
  }, 1_800_000);

  it("opens a data folder of the current version that holds only local storage, filled to the quota", async () => {
    const user = profile("older");
    const doc: Record<string, unknown> = { ...largeDocument({ scale: 0.5 }) };
    const key = "kinloom.v1";
    // An unknown key pads the document to the last character the quota allows.
    const base = JSON.stringify({ ...doc, padding: "" }).length;
    doc.padding = "x".repeat(LOCAL_QUOTA - key.length - base);
    const text = JSON.stringify(doc);
    expect(text.length + key.length).toBe(LOCAL_QUOTA);
    mkdirSync(dirname(user.localStorageFile), { recursive: true });
    const hex = Buffer.from(text, "utf16le").toString("hex");
    // WebKit compares the table's schema text with its own and starts over on any difference.
    execFileSync("sqlite3", [user.localStorageFile], {
      input: `CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);
              insert into ItemTable values ('${key}', X'${hex}');`,
    });

    const session = await WebDriverSession.start({ binary, env: user.env });
    try {
      await waitForTitle(session, titleOf(doc as { reminders: { done: boolean }[] }));
      // It moves into the data folder at once, unknown key and all; the recurring pass may add its copies.
      await untilTrue("the document in the data folder", () => existsSync(user.documentFile));
      type Money = { finances: { transactions: unknown[] } };
      const moved = readJson(user.documentFile) as Record<string, unknown> & Money;
      const seeded = doc as Record<string, unknown> & Money;
      const seededCount = seeded.finances.transactions.length;
      expect(moved.finances.transactions.slice(0, seededCount)).toEqual(seeded.finances.transactions);
      expect({ ...moved, finances: null }).toEqual({ ...seeded, finances: null });
    } finally {
      await session.stop();
    }
  }, 300_000);

  it("answers the storage paths only to the page's own fetches, and never takes a path from them", async () => {
    const user = profile("hostile");
    const session = await WebDriverSession.start({ binary, env: user.env });
    try {
      await session.waitForElement(button("Family data"), 30_000);
      await untilTrue("the first save", () => existsSync(user.documentFile));
      const before = readFileSync(user.documentFile, "utf8");
      const statuses = await session.executeAsyncScript<Record<string, number>>(
        `const h = { "Kinloom-Store": "1" };
         const status = async (path, init = {}) => (await fetch(path, init)).status;
         return {
           withoutHeader: await status("/store/document"),
           putWithoutHeader: await status("/store/document", { method: "PUT", body: "{}" }),
           previousIsReadOnly: await status("/store/document-previous", { method: "PUT", headers: h, body: "{}" }),
           unknownItem: await status("/store/passwd", { headers: h }),
           encodedTraversal: await status("/store/snapshots/..%2F..%2Fkinloom.v1", { headers: h }),
           dottedItem: await status("/store/..%2Fdocuments%2Fkinloom.v1.json", { headers: h }),
           wrongMethod: await status("/store/document", { method: "DELETE", headers: h }),
           partOutOfOrder: await status("/store/sync-base?part=1&parts=2", { method: "PUT", headers: h, body: "x" }),
           notAPart: await status("/store/sync-base?part=..%2Fx&parts=2", { method: "PUT", headers: h, body: "x" }),
           lawfulRead: await status("/store/document", { headers: h }),
         };`,
      );
      expect(statuses).toEqual({
        withoutHeader: 403,
        putWithoutHeader: 403,
        previousIsReadOnly: 405,
        unknownItem: 404,
        encodedTraversal: 404,
        dottedItem: 404,
        wrongMethod: 405,
        partOutOfOrder: 409,
        notAPart: 400,
        lawfulRead: 200,
      });
      // A navigation carries no header, so typing the address in the window writes nothing either.
      await session.executeScript(`location.href = "kinloom://localhost/store/document"; return null;`);
      await new Promise((done) => setTimeout(done, 1000));
      expect(readFileSync(user.documentFile, "utf8")).toBe(before);
    } finally {
      await session.stop();
    }
  }, 120_000);
});
