// The reminder service that announces reminders while Kinloom is closed, and the window beside it:
// each reminder once, whoever announces it, with the fake desktop notification service on a
// private session bus.

import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { NotificationBus } from "./notificationBus";
import { isRunning, programEnv, VirtualDisplay, WebDriverSession, waitFor, waitForWindow, xdotool } from "./webdriver";

const automation = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
// The service is built beside the programs, and opens the program beside it.
const service = join(dirname(automation), "kinloom-reminders");

let bus: NotificationBus;
let display: VirtualDisplay;
let home: string;
const started: ChildProcess[] = [];

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-reminder-service-"));
  bus = await NotificationBus.start();
  display = await VirtualDisplay.start();
});

afterAll(async () => {
  for (const child of started) child.kill("SIGKILL");
  await display?.stop();
  await bus?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

/** One user's folders, the session bus and the display. */
function user(name: string) {
  const root = join(home, name);
  const data = join(root, "data", "kinloom");
  const entry = join(root, "config", "autostart", "app.kinloom.Kinloom.Reminders.desktop");
  const documentFile = join(data, "documents", "kinloom.v1.json");
  mkdirSync(dirname(documentFile), { recursive: true });
  const env = programEnv(display, root, { DBUS_SESSION_BUS_ADDRESS: bus.address, TZ: "UTC", LANG: "en_US.UTF-8" });
  return {
    data,
    entry,
    env,
    /** Replaces the document as the window does: a whole new file renamed into place. */
    write(doc: unknown) {
      writeFileSync(`${documentFile}.tmp`, JSON.stringify(doc));
      renameSync(`${documentFile}.tmp`, documentFile);
    },
    documentFile,
    turnOn() {
      mkdirSync(dirname(entry), { recursive: true });
      writeFileSync(entry, `[Desktop Entry]\nType=Application\nName=Kinloom reminders\nExec="${service}"\n`);
    },
    startService(): ChildProcess {
      const child = spawn(service, [], { env, stdio: ["ignore", "ignore", "inherit"] });
      started.push(child);
      return child;
    },
  };
}

const ANN = { id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" };
const reminder = (id: string, title: string, due: Date) => ({
  id,
  memberId: "ann",
  title,
  datetime: due.toISOString(),
  repeat: "none",
  done: false,
});
const inSeconds = (s: number) => new Date(Date.now() + s * 1000);
const named = (summary: string) => bus.shown.filter((n) => n.summary === summary);
const spaced = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once("exit", (code) => done(code)));
}

/** CPU seconds the process has used, from /proc. */
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.split(" ") ?? [];
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

describe("the reminder service with the window closed", () => {
  it("announces each reminder once, sees edits, remembers across a restart, opens Kinloom and stops when turned off", async () => {
    const ann = user("closed");
    const dentist = inSeconds(2);
    ann.write({ members: [ANN], reminders: [reminder("r1", "Dentist", dentist)] });
    ann.turnOn();
    let running = ann.startService();

    const shown = await waitFor("the Dentist notification", async () => named("Dentist")[0], 20_000);
    const at = new Intl.DateTimeFormat("en-US", {
      month: "short",
      day: "numeric",
      hour: "numeric",
      minute: "2-digit",
      timeZone: "UTC",
    }).format(dentist);
    expect(spaced(shown.body)).toBe(`Ann • ${spaced(at)}`);
    expect(shown.actions).toContain("open");

    // An edit to the file while the service runs counts at once.
    ann.write({
      members: [ANN],
      reminders: [reminder("r1", "Dentist", dentist), reminder("r2", "Swim", inSeconds(2))],
    });
    const swim = await waitFor("the Swim notification", async () => named("Swim")[0], 20_000);

    // "Open" starts the program, which opens on the section the service asked for.
    bus.invoke(swim.id, "open");
    const window = await waitForWindow(display, "Kinloom$", 30_000);
    await waitFor("the window to take the request", async () =>
      existsSync(join(ann.data, "open-section")) ? undefined : true,
    );
    process.kill(Number(await xdotool(display, "getwindowpid", window)), "SIGTERM");

    // A restart announces nothing twice.
    running.kill("SIGTERM");
    await exited(running);
    running = ann.startService();
    await pause(3_000);
    expect(isRunning(running.pid ?? 0)).toBe(true);
    expect([named("Dentist").length, named("Swim").length]).toEqual([1, 1]);

    // Turning the setting off removes the entry, and the service goes with it.
    rmSync(ann.entry);
    expect(await Promise.race([exited(running), pause(10_000).then(() => "still running")])).toBe(0);
  }, 120_000);

  it("sums up once the reminders that fell due while nothing was running", async () => {
    const bo = user("missed");
    const hour = 3_600_000;
    bo.write({
      members: [ANN],
      reminders: [
        reminder("m1", "Vet", new Date(Date.now() - hour)),
        reminder("m2", "Bins", new Date(Date.now() - hour / 2)),
        reminder("m3", "Long ago", new Date(Date.now() - 3 * hour)),
      ],
    });
    writeFileSync(
      join(bo.data, "reminders-announced.json"),
      JSON.stringify({ checked: Date.now() - 2 * hour, announced: {} }),
    );
    bo.turnOn();
    const running = bo.startService();
    await waitFor("the summary", async () => named("2 reminders were due while Kinloom was closed")[0], 20_000);
    running.kill("SIGTERM");
    await exited(running);
    const again = bo.startService();
    await pause(2_000);
    expect(named("2 reminders were due while Kinloom was closed")).toHaveLength(1);
    expect(named("Vet")).toEqual([]);
    again.kill("SIGTERM");
  }, 60_000);

  it("neither crashes nor spins on a folder in the document's place or a hundred thousand reminders", async () => {
    const cy = user("hostile");
    mkdirSync(join(cy.documentFile, "inside"), { recursive: true });
    cy.turnOn();
    const running = cy.startService();
    await pause(2_000);
    const pid = running.pid ?? 0;
    expect(isRunning(pid)).toBe(true);
    const before = cpuSeconds(pid);
    await pause(2_000);
    expect(cpuSeconds(pid) - before).toBeLessThan(0.2);

    rmSync(cy.documentFile, { recursive: true });
    const many = Array.from({ length: 100_000 }, (_, i) =>
      reminder(`x${i}`, `Far off ${i}`, new Date(Date.UTC(2031, 0, 1, 0, i % 60))),
    );
    cy.write({ members: [ANN], reminders: [...many, { id: "bad", datetime: "soon", title: 7, done: "no" }] });
    await pause(3_000);
    expect(isRunning(pid)).toBe(true);
    const settled = cpuSeconds(pid);
    await pause(2_000);
    expect(cpuSeconds(pid) - settled).toBeLessThan(0.2);
    running.kill("SIGTERM");
  }, 60_000);
});

describe("the window with the reminder service on", () => {
  it("announces a reminder that falls due while Calendar is shown once, and not again on Reminders", async () => {
    const dee = user("window");
    const driver = await WebDriverSession.start({ binary: automation, env: dee.env });
    try {
      await driver.waitForElement("//button[normalize-space()='Reminders']", 30_000);
      await driver.loadDocument({ members: [ANN], reminders: [reminder("w1", "Piano", inSeconds(20))] });
      await driver.click(await driver.waitForElement("//button[normalize-space()='Reminders']"));
      const setting = await driver.waitForElement("//label[contains(., 'Remind me when Kinloom is closed')]//input");
      await waitFor("the setting to be read", async () =>
        (await driver.executeScript<boolean>("return !arguments[0].disabled;", [setting])) ? true : undefined,
      );
      await driver.click(setting);
      await waitFor("the autostart entry", async () => (existsSync(dee.entry) ? true : undefined));
      expect(readFileSync(dee.entry, "utf8")).toContain(`Exec="${service}"`);

      await driver.click(await driver.findElement("//button[normalize-space()='Calendar']"));
      await waitFor("the Piano notification", async () => named("Piano")[0], 60_000);
      await driver.click(await driver.findElement("//button[normalize-space()='Reminders']"));
      await pause(3_000);
      expect(named("Piano")).toHaveLength(1);

      // Off again: the entry goes, and the service the setting started stops.
      await driver.click(
        await driver.waitForElement("//label[contains(., 'Remind me when Kinloom is closed')]//input"),
      );
      await waitFor("the entry to go", async () => (existsSync(dee.entry) ? undefined : true));
      const lock = join(dee.data, "reminders-service.lock");
      await waitFor(
        "the service to stop",
        async () => {
          try {
            execFileSync("flock", ["--nonblock", lock, "true"]);
            return true;
          } catch {
            return undefined;
          }
        },
        10_000,
      );
    } finally {
      await driver.stop();
    }
  }, 150_000);

  it("opens on Reminders when a notification's Open asked for it, and brings an open window there", async () => {
    const eve = user("asked");
    writeFileSync(join(eve.data, "open-section"), "reminders");
    const driver = await WebDriverSession.start({ binary: automation, env: eve.env });
    try {
      await driver.waitForElement("//h1[normalize-space()='Reminders']", 30_000);
      expect(existsSync(join(eve.data, "open-section"))).toBe(false);

      // The open window takes a later note at once, as the service leaves it: whole, then renamed.
      await driver.click(await driver.findElement("//button[normalize-space()='Home']"));
      await driver.waitForElement("//h1[not(normalize-space()='Reminders')]");
      writeFileSync(join(eve.data, "open-section.tmp"), "reminders");
      renameSync(join(eve.data, "open-section.tmp"), join(eve.data, "open-section"));
      await driver.waitForElement("//h1[normalize-space()='Reminders']", 10_000);
    } finally {
      await driver.stop();
    }
  }, 60_000);
});
