// Reminders in the program's own window: the page may notify from its first start, so a reminder
// already due is shown by the desktop's notification service as soon as Reminders opens, with no
// button pressed. The service is a fake one on a private session bus.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { NotificationBus } from "./notificationBus";
import { programEnv, VirtualDisplay, WebDriverSession, waitFor } from "./webdriver";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");

let bus: NotificationBus;
let display: VirtualDisplay;
let driver: WebDriverSession;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-host-"));
  bus = await NotificationBus.start();
  display = await VirtualDisplay.start();
  driver = await WebDriverSession.start({
    binary,
    env: programEnv(display, home, { DBUS_SESSION_BUS_ADDRESS: bus.address }),
  });
});

afterAll(async () => {
  await driver?.stop();
  await display?.stop();
  await bus?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

describe("reminders in the program's window", () => {
  it("shows a reminder that fell due a minute ago as soon as Reminders opens, with no button pressed", async () => {
    await driver.waitForElement("//button[normalize-space()='Reminders']", 20_000);
    // A fresh profile, never asked: the permission reads granted from the start.
    expect(await driver.executeScript<string>("return Notification.permission;")).toBe("granted");

    const due = new Date(Date.now() - 60_000).toISOString();
    const family = {
      members: [{ id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" }],
      reminders: [{ id: "r1", memberId: "ann", title: "Dentist", datetime: due, repeat: "none", done: false }],
    };
    await driver.loadDocument(family);
    expect(bus.shown).toEqual([]);
    await driver.click(await driver.waitForElement("//button[normalize-space()='Reminders']"));

    const shown = await waitFor(
      "the Dentist notification",
      async () => bus.shown.find((n) => n.summary === "Dentist"),
      30_000,
    );
    expect(shown.body).toMatch(/^Ann • /);
    const row = await driver.executeScript<string>(`return document.querySelector("main").innerText;`);
    expect(row).toContain(shown.body.slice("Ann • ".length));
    expect(row).not.toContain("Allow browser notifications");
  }, 120_000);
});
