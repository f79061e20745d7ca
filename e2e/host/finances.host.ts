// "Export CSV" in the program's own window: the page's download reaches the native save dialog,
// which is answered here with real key presses.

import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  programEnv,
  VirtualDisplay,
  WebDriverSession,
  waitFor,
  waitForNoWindow,
  waitForWindow,
  xdotool,
} from "./webdriver";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");

const DOCUMENT = {
  members: [{ id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" }],
  finances: {
    monthlyIncome: 0,
    categories: [{ id: "food", name: "Groceries", budgeted: 300, color: "#10b981" }],
    transactions: [
      {
        id: "t1",
        date: "2026-12-01",
        type: "expense",
        amount: 12.5,
        categoryId: "food",
        memberId: "ann",
        note: 'Milk, "fresh"',
      },
      { id: "t2", date: "2026-11-30", type: "income", amount: 2000, note: "" },
    ],
  },
};
const CSV = [
  "date,type,amount,category,member,note",
  '2026-11-30,income,2000,,,""',
  '2026-12-01,expense,12.5,Groceries,Ann,"Milk, ""fresh"""',
].join("\n");
const SAVE_DIALOG = "^Save File$";

let display: VirtualDisplay;
let driver: WebDriverSession;
let home: string;
let downloads: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-host-"));
  // The save dialog opens in the desktop's download folder; so would WebKit save without asking.
  downloads = join(home, "Downloads");
  mkdirSync(downloads);
  mkdirSync(join(home, "config"));
  writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  display = await VirtualDisplay.start();
  driver = await WebDriverSession.start({ binary, env: programEnv(display, home, { HOME: home }) });
  await driver.waitForElement("//button[normalize-space()='Finances']", 20_000);
  await driver.loadDocument(DOCUMENT);
  await driver.click(await driver.waitForElement("//button[normalize-space()='Finances']"));
  await driver.waitForElement("//button[normalize-space()='Export CSV']");
});

afterAll(async () => {
  await driver?.stop();
  await display?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

/** Presses "Export CSV" and gives the save dialog the keyboard. */
async function exportToDialog(): Promise<string> {
  await driver.click(await driver.findElement("//button[normalize-space()='Export CSV']"));
  const dialog = await waitForWindow(display, SAVE_DIALOG, 30_000);
  await xdotool(display, "windowfocus", "--sync", dialog);
  return dialog;
}

const today = () => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
};

describe("Export CSV in the program's window", () => {
  it("opens the save dialog, and Cancel writes nothing", async () => {
    await exportToDialog();
    await xdotool(display, "key", "alt+c"); // the dialog's "_Cancel" button
    await waitForNoWindow(display, SAVE_DIALOG);
    // Long enough for a download that went on regardless to land.
    await new Promise((done) => setTimeout(done, 2_000));
    expect(readdirSync(downloads)).toEqual([]);
  });

  it("saves the CSV text under the page's file name where the dialog says", async () => {
    await exportToDialog();
    await xdotool(display, "key", "Return");
    await waitForNoWindow(display, SAVE_DIALOG);
    const file = join(downloads, `kinloom-finances-${today()}.csv`);
    const saved = await waitFor("the saved file", async () => {
      try {
        const text = readFileSync(file, "utf8");
        return text === CSV ? text : undefined;
      } catch {
        return undefined;
      }
    });
    expect(saved).toBe(CSV);
    expect(readdirSync(downloads)).toEqual([`kinloom-finances-${today()}.csv`]);
  });
});
