// A change made while the data folder cannot be written, in the program's own window: kept until
// the folder can be written again, never lost at the close, and kept elsewhere when the fault stays.
// The faults are real: a full tmpfs and a read-only bind mount over the documents folder (root only).

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  abandon,
  isRunning,
  programEnv,
  programPid,
  untilTrue,
  VirtualDisplay,
  WebDriverSession,
  waitFor,
  waitForNoWindow,
  waitForWindow,
  xdotool,
} from "./webdriver";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
const asRoot = process.getuid?.() === 0;
const FAMILY = { members: [{ id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" }], shopping: [] };
type Stored = { shopping: { name: string }[] };

let display: VirtualDisplay;
let home: string;
const mounts: string[] = [];

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-unsaved-"));
  display = await VirtualDisplay.start();
});

afterAll(async () => {
  for (const point of mounts.reverse()) execFileSync("umount", ["--lazy", point]);
  await display?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

function mount(...args: string[]): void {
  execFileSync("mount", args);
  mounts.push(args[args.length - 1] as string);
}

/** The folder as a read-only file system: writes there fail as on a read-only disk, even for root. */
function makeReadOnly(folder: string): void {
  mount("--bind", folder, folder);
  execFileSync("mount", ["-o", "remount,bind,ro", folder]);
}

function unmount(point: string): void {
  execFileSync("umount", [point]);
  mounts.splice(mounts.indexOf(point), 1);
}

/** One user whose documents folder holds the small family above. */
function user(name: string) {
  const root = join(home, name);
  const documents = join(root, "data", "kinloom", "documents");
  const downloads = join(root, "Downloads");
  mkdirSync(documents, { recursive: true });
  mkdirSync(downloads);
  mkdirSync(join(root, "config"));
  // The save dialog opens in the desktop's download folder.
  writeFileSync(join(root, "config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const file = join(documents, "kinloom.v1.json");
  return {
    documents,
    downloads,
    shopping: () => (JSON.parse(readFileSync(file, "utf8")) as Stored).shopping.map((s) => s.name),
    seed: () => writeFileSync(file, JSON.stringify(FAMILY)),
    env: programEnv(display, root, { HOME: root, TZ: "UTC" }),
  };
}

const button = (text: string) => `//button[contains(normalize-space(), '${text}')]`;

async function addShoppingItem(session: WebDriverSession, name: string): Promise<void> {
  await session.click(await session.waitForElement(button("Shopping"), 30_000));
  // A new section moves focus to its heading once drawn; typing before that would lose keys to it.
  await waitFor("the Shopping heading to take focus", async () =>
    (await session.executeScript<boolean>(`return document.activeElement?.tagName === "H1";`)) ? true : undefined,
  );
  const input = await session.waitForElement("input[aria-label=Item]");
  await session.sendKeys(input, `${name}\uE007`);
  // On the list means the page holds the change; a close before that would rightly not keep it.
  await session.waitForElement(`//*[normalize-space()='${name}']`);
}

function noticeText(session: WebDriverSession): Promise<string | null> {
  return session.executeScript<string | null>(
    `return document.querySelector("[data-save-notice]")?.innerText ?? null;`,
  );
}

function waitForNotice(session: WebDriverSession, pattern: RegExp): Promise<string> {
  return waitFor("the save notice", async () => {
    const text = await noticeText(session);
    return text !== null && pattern.test(text) ? text : undefined;
  });
}

function sidebarText(session: WebDriverSession): Promise<string> {
  return session.executeScript<string>(`return document.querySelector("aside").innerText;`);
}

/** A close as the desktop asks for it; resolves once the program has gone. */
async function closeAndWait(pid: number): Promise<void> {
  process.kill(pid, "SIGTERM");
  await untilTrue("the program to exit", () => !isRunning(pid), 60_000);
}

describe.skipIf(!asRoot)("a change the data folder cannot take yet", () => {
  it("is written once a full disk has room again, with no new edit, and is there after a plain close", async () => {
    const ann = user("full");
    mount("-t", "tmpfs", "-o", "size=256k", "tmpfs", ann.documents);
    ann.seed();
    const filler = join(ann.documents, "filler");
    try {
      execFileSync("dd", ["if=/dev/zero", `of=${filler}`, "bs=4k"], { stdio: "ignore" });
    } catch {
      // dd stops at the full disk, as wanted.
    }

    const first = await WebDriverSession.start({ binary, env: ann.env });
    try {
      await addShoppingItem(first, "Milk");
      const notice = await waitForNotice(first, /The disk is full/);
      expect(notice).toContain("Your changes cannot be saved.");
      expect(notice).toContain(ann.documents);
      expect(notice).not.toContain(".write.tmp");
      expect(await sidebarText(first)).toContain("Not saved on this device");
      // The half-written file went with the failure, so it holds no space the next try needs.
      expect(readdirSync(ann.documents)).not.toContain(".write.tmp");

      // The raw account is there for those who open it.
      await first.click(await first.findElement(button("Details")));
      expect(await noticeText(first)).toMatch(/No space left on device/);

      rmSync(filler);
      await waitFor("the notice to go", async () => ((await noticeText(first)) === null ? true : undefined));
      expect(ann.shopping()).toEqual(["Milk"]);
      expect(await sidebarText(first)).toContain("Saved on this device");
      await closeAndWait(programPid(first));
    } finally {
      await abandon(first);
    }

    const second = await WebDriverSession.start({ binary, env: ann.env });
    try {
      await second.click(await second.waitForElement(button("Shopping"), 30_000));
      await second.waitForElement("//*[normalize-space()='Milk']");
    } finally {
      await second.stop();
    }
    unmount(ann.documents);
  }, 180_000);

  it("is saved at the close once a read-only folder is writable again", async () => {
    const bo = user("writable-again");
    bo.seed();
    makeReadOnly(bo.documents);

    const session = await WebDriverSession.start({ binary, env: bo.env });
    try {
      await addShoppingItem(session, "Bread");
      await waitForNotice(session, /The folder cannot be written/);
      unmount(bo.documents);
      // Closed at once, before the next try: the close tries once more.
      await closeAndWait(programPid(session));
    } finally {
      await abandon(session);
    }
    expect(bo.shopping()).toEqual(["Bread"]);
  }, 120_000);

  it("keeps the window at a close while the folder stays read-only, saves a copy of the whole family, then closes", async () => {
    const cy = user("read-only");
    cy.seed();
    makeReadOnly(cy.documents);

    const session = await WebDriverSession.start({ binary, env: cy.env });
    try {
      await addShoppingItem(session, "Eggs");
      await waitForNotice(session, /The folder cannot be written/);
      const pid = programPid(session);
      process.kill(pid, "SIGTERM");
      // The window comes back with the reason and the choice.
      await waitForNotice(session, /Kinloom stayed open/);
      await waitForWindow(display, "Kinloom$");
      expect(isRunning(pid)).toBe(true);

      await session.click(await session.findElement(button("Save a copy")));
      const dialog = await waitForWindow(display, "^Save File$", 30_000);
      await xdotool(display, "windowfocus", "--sync", dialog);
      await xdotool(display, "key", "Return");
      await waitForNoWindow(display, "^Save File$");
      const copy = await waitFor("the saved copy", async () => {
        const name = readdirSync(cy.downloads).find((f) => f.endsWith(".json"));
        if (!name) return undefined;
        try {
          return JSON.parse(readFileSync(join(cy.downloads, name), "utf8")) as Stored & typeof FAMILY;
        } catch {
          return undefined;
        }
      });
      expect(copy.members).toEqual(FAMILY.members);
      expect(copy.shopping.map((s) => s.name)).toEqual(["Eggs"]);

      // Closing again closes, though the folder still cannot be written.
      await closeAndWait(pid);
    } finally {
      await abandon(session);
    }
    expect(existsSync(join(cy.documents, ".write.tmp"))).toBe(false);
    expect(cy.shopping()).toEqual([]);
    unmount(cy.documents);
  }, 180_000);
});
