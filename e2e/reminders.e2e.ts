import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, firstScreen, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredReminder {
  id: string;
  memberId: string;
  title: string;
  datetime: string;
  repeat: string;
  done: boolean;
}

interface StoredDoc {
  reminders: StoredReminder[];
  settings: { remindersAsked: boolean; notificationsAllowed?: boolean };
}

interface Shown {
  title: string;
  body: string;
}

const WIDE = { width: 1280, height: 800 };
const VIEWPORTS = [WIDE, { width: 400, height: 800 }];

// Wednesday 12 March 2025: 10:00 in Los Angeles, already Thursday 07:00 on Kiritimati.
const NOW = Date.parse("2025-03-12T17:00:00.000Z");
const MINUTE = 60_000;

function at(minutes: number): string {
  return new Date(NOW + minutes * MINUTE).toISOString();
}

function member(id: string, name: string, color = "#6366f1") {
  return { id, name, role: "parent", age: "", color };
}

function reminder(id: string, title: string, datetime: string, fields: Partial<StoredReminder> = {}): StoredReminder {
  return { id, memberId: "ann", title, datetime, repeat: "none", done: false, ...fields };
}

const MEMBERS = [member("ann", "Ann"), member("ben", "Ben", "#ec4899")];

/** Records every notification the page raises instead of showing it. */
function installNotificationSpy(): void {
  const Real = window.Notification;
  const shown: { title: string; body: string }[] = [];
  function Spy(title: string, options?: NotificationOptions): void {
    shown.push({ title, body: options?.body ?? "" });
  }
  Object.defineProperty(Spy, "permission", { get: () => Real.permission });
  Object.defineProperty(Spy, "requestPermission", { value: () => Real.requestPermission() });
  Object.defineProperty(window, "Notification", { value: Spy, configurable: true, writable: true });
  Object.defineProperty(window, "shownNotifications", { value: shown });
}

function shown(page: Page): Promise<Shown[]> {
  return page.evaluate(() => (window as unknown as { shownNotifications: Shown[] }).shownNotifications);
}

let app: AppHarness;
let origin: string;
beforeAll(async () => {
  app = await AppHarness.start();
  origin = new URL(app.server.url).origin;
});
afterAll(() => app.stop());

async function setPermission(context: BrowserContext, page: Page, setting: "granted" | "denied"): Promise<void> {
  if (setting === "granted") {
    await context.grantPermissions(["notifications"], { origin });
    return;
  }
  // Playwright can only grant; Chromium's own protocol can deny.
  const cdp = await context.newCDPSession(page);
  const { targetInfo } = await cdp.send("Target.getTargetInfo");
  await cdp.send("Browser.setPermission", {
    permission: { name: "notifications" },
    setting: "denied",
    origin,
    browserContextId: targetInfo.browserContextId,
  });
}

/** The Reminders section on a clock started at `now`, with the notification spy in place. */
async function openReminders(options: {
  doc: object;
  viewport?: { width: number; height: number };
  timezoneId?: string;
  permission?: "granted" | "denied";
  now?: number;
}): Promise<{ context: BrowserContext; page: Page }> {
  const { context, page } = await app.open({
    viewport: options.viewport ?? WIDE,
    timezoneId: options.timezoneId ?? "America/Los_Angeles",
    storage: { [STORAGE_KEY]: JSON.stringify(options.doc) },
  });
  if (options.permission) await setPermission(context, page, options.permission);
  await context.addInitScript(installNotificationSpy);
  const now = options.now ?? NOW;
  // The clock keeps running: Preact runs effects (the due check among them) after a frame, and a
  // paused clock would hold every frame back. Tests jump ahead with runFor.
  await page.clock.install({ time: now });
  await page.reload();
  await page.getByRole("heading", { level: 1, name: "Kinloom" }).waitFor();
  await goTo(page, "Reminders");
  return { context, page };
}

/** The sidebar in a wide window, the bottom bar's "More" sheet in a narrow one. */
async function goTo(page: Page, label: string): Promise<void> {
  await firstScreen(page);
  const sidebar = page.getByRole("complementary").getByRole("button", { name: label, exact: true });
  if (await sidebar.isVisible()) {
    await sidebar.click();
  } else if (label === "Home") {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: label }).click();
  } else {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
    await page.getByRole("dialog", { name: "More sections" }).getByRole("button", { name: label, exact: true }).click();
  }
  await page.getByRole("heading", { level: 1, name: label === "Home" ? "Kinloom" : label }).waitFor();
}

function group(page: Page, name: string): Locator {
  return page.getByRole("region", { name, exact: true });
}

/** Each row of a group as its separate texts: avatar initials, title, date line. */
async function rows(page: Page, name: string): Promise<string[][]> {
  const texts = await group(page, name).getByRole("listitem").allInnerTexts();
  return texts.map((row) =>
    row
      .split("\n")
      .map((part) => part.trim())
      .filter(Boolean),
  );
}

function row(page: Page, title: string): Locator {
  return page.getByRole("listitem").filter({ hasText: title });
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

const CARD_TEXT = "Allow browser notifications so reminders pop up when due.";

describe.each(VIEWPORTS)("reminder lists at $width × $height", (viewport) => {
  it("lists open reminders earliest first and the twenty latest done; ticking moves them and the title follows", async () => {
    const done = Array.from({ length: 25 }, (_, i) => {
      const day = String(i + 1).padStart(2, "0");
      return reminder(`d${day}`, `Done ${day}`, `2025-01-${day}T18:00:00.000Z`, { done: true });
    });
    const { page } = await openReminders({
      viewport,
      permission: "granted",
      doc: {
        members: MEMBERS,
        reminders: [
          reminder("dentist", "Dentist", "2025-03-14T17:00:00.000Z", { memberId: "ben", repeat: "weekly" }),
          reminder("bill", "Old bill", "2025-03-10T17:00:00.000Z"),
          ...done,
          reminder("orphan", "Orphan", at(60), { memberId: "gone" }),
        ],
      },
    });
    expect(await rows(page, "Upcoming")).toEqual([
      ["A", "Old bill", "Mar 10, 10:00 AM"],
      ["?", "Orphan", "Mar 12, 11:00 AM"],
      ["B", "Dentist", "Mar 14, 10:00 AM • repeats weekly"],
    ]);
    const dateStyle = (title: string) =>
      row(page, title)
        .getByText(/^Mar/)
        .evaluate((e) => `${getComputedStyle(e).fontWeight} ${getComputedStyle(e).color}`);
    expect(await dateStyle("Old bill")).toBe("700 rgb(225, 29, 72)");
    expect(await dateStyle("Orphan")).not.toContain("rgb(225, 29, 72)");

    const doneRows = await rows(page, "Recently done");
    expect(doneRows.map((r) => r[1])).toEqual(
      Array.from({ length: 20 }, (_, i) => `Done ${String(25 - i).padStart(2, "0")}`),
    );
    expect(doneRows[0]).toEqual(["A", "Done 25", "Jan 25, 10:00 AM"]);
    expect(await group(page, "Recently done").getByRole("button", { name: "Edit" }).count()).toBe(0);
    expect(await group(page, "Recently done").getByRole("button", { name: "Mark not done" }).count()).toBe(20);
    expect(await page.title()).toBe("(3) Kinloom");

    await row(page, "Dentist").getByRole("button", { name: "Mark done" }).click();
    await group(page, "Upcoming").getByText("Dentist").waitFor({ state: "detached" });
    expect((await rows(page, "Recently done"))[0]).toEqual(["B", "Dentist", "Mar 14, 10:00 AM"]);
    expect(await page.title()).toBe("(2) Kinloom");
    const afterTick = await stored(page);
    expect(afterTick.reminders).toHaveLength(28);
    expect(afterTick.reminders[0]).toEqual(
      reminder("dentist", "Dentist", "2025-03-14T17:00:00.000Z", { memberId: "ben", repeat: "weekly", done: true }),
    );

    for (const title of ["Old bill", "Orphan"]) {
      await group(page, "Upcoming")
        .getByRole("listitem")
        .filter({ hasText: title })
        .getByRole("button", { name: "Mark done" })
        .click();
    }
    await page.getByText("No upcoming reminders").waitFor();
    await page.getByText("Quiet so far. Add one when you need it.").waitFor();
    expect(await page.title()).toBe("Kinloom");

    await group(page, "Recently done")
      .getByRole("listitem")
      .filter({ hasText: "Dentist" })
      .getByRole("button", { name: "Mark not done" })
      .click();
    expect(await rows(page, "Upcoming")).toEqual([["B", "Dentist", "Mar 14, 10:00 AM • repeats weekly"]]);
    expect(await page.title()).toBe("(1) Kinloom");

    // Deleting asks nothing, open or done.
    const doneRow = group(page, "Recently done").getByRole("listitem").filter({ hasText: "Done 25" });
    await doneRow.hover();
    await doneRow.getByRole("button", { name: "Delete" }).click();
    const dentist = group(page, "Upcoming").getByRole("listitem").first();
    await dentist.hover();
    await dentist.getByRole("button", { name: "Delete" }).click();
    await page.getByText("No upcoming reminders").waitFor();
    const ids = (await stored(page)).reminders.map((r) => r.id);
    expect(ids).toHaveLength(26);
    expect(ids).not.toContain("d25");
    expect(ids).not.toContain("dentist");
    await page.context().close();
  });

  it("keeps the notification card above the empty states, and disables adding without members", async () => {
    const { page } = await openReminders({ viewport, doc: { members: [] } });
    await page.getByText("Add a family member first").waitFor();
    await page.getByText("Reminders are assigned to a person.").waitFor();
    expect(await page.getByRole("button", { name: "Add reminder" }).isDisabled()).toBe(true);
    const card = page.getByText(CARD_TEXT);
    expect(await card.isVisible()).toBe(true);
    const cardTop = (await card.boundingBox())?.y ?? 0;
    expect(cardTop).toBeLessThan((await page.getByText("Add a family member first").boundingBox())?.y ?? 0);

    await goTo(page, "Members");
    await page.getByRole("button", { name: "Add the first member" }).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Ann");
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await goTo(page, "Reminders");
    await page.getByText("No upcoming reminders").waitFor();
    expect(await page.getByRole("heading", { name: "Recently done" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Add reminder" }).isDisabled()).toBe(false);
    await page.context().close();
  });
});

describe.each([
  // zone, the new reminder's field, a time typed into it, that time in UTC
  ["America/Los_Angeles", "2025-03-12T11:00", "2025-03-20T07:45", "2025-03-20T14:45:00.000Z"],
  ["Pacific/Kiritimati", "2025-03-13T08:00", "2025-03-20T07:45", "2025-03-19T17:45:00.000Z"],
  ["Asia/Kolkata", "2025-03-12T23:30", "2025-03-20T07:45", "2025-03-20T02:15:00.000Z"],
])("the reminder dialog in %s", (timezoneId, shownNew, typed, typedUtc) => {
  it("starts an hour ahead in local time, stores it in UTC, and shows the same time however often it is saved", async () => {
    // Seconds past the minute, which the new reminder's time drops.
    const { page } = await openReminders({ timezoneId, now: NOW + 2000, doc: { members: MEMBERS } });
    await page.getByRole("button", { name: "Add reminder" }).click();
    const dialog = page.getByRole("dialog");
    const when = dialog.getByLabel("When");
    const save = dialog.getByRole("button", { name: "Save" });
    expect(await dialog.getByRole("heading").innerText()).toBe("New reminder");
    expect(await when.inputValue()).toBe(shownNew);
    expect(await dialog.getByRole("combobox", { name: "For" }).inputValue()).toBe("ann");
    expect(await dialog.getByRole("combobox", { name: "Repeat" }).inputValue()).toBe("none");
    expect(await dialog.getByRole("combobox", { name: "Repeat" }).locator("option").allInnerTexts()).toEqual([
      "No repeat",
      "Daily",
      "Weekly",
      "Monthly",
    ]);
    expect(await dialog.getByRole("textbox", { name: "Title" }).getAttribute("placeholder")).toBe(
      'e.g. "Pay water bill"',
    );
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill(" Pay water bill ");
    await save.click();
    await dialog.waitFor({ state: "detached" });
    const [added] = (await stored(page)).reminders;
    expect(added).toEqual({
      id: added?.id,
      memberId: "ann",
      title: " Pay water bill ",
      datetime: "2025-03-12T18:00:00.000Z",
      repeat: "none",
      done: false,
    });

    for (let save = 0; save < 2; save += 1) {
      await row(page, "Pay water bill").hover();
      await row(page, "Pay water bill").getByRole("button", { name: "Edit" }).click();
      expect(await dialog.getByRole("heading").innerText()).toBe("Edit reminder");
      expect(await when.inputValue()).toBe(shownNew);
      await dialog.getByRole("button", { name: "Save" }).click();
      await dialog.waitFor({ state: "detached" });
      expect((await stored(page)).reminders[0]?.datetime).toBe("2025-03-12T18:00:00.000Z");
    }

    // Escape discards; an empty field disables Save; a typed time is stored as its instant.
    await row(page, "Pay water bill").hover();
    await row(page, "Pay water bill").getByRole("button", { name: "Edit" }).click();
    await when.fill(typed);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect((await stored(page)).reminders[0]?.datetime).toBe("2025-03-12T18:00:00.000Z");
    await row(page, "Pay water bill").hover();
    await row(page, "Pay water bill").getByRole("button", { name: "Edit" }).click();
    await when.fill("");
    expect(await save.isDisabled()).toBe(true);
    await when.fill(typed);
    await dialog.getByRole("combobox", { name: "Repeat" }).selectOption("monthly");
    await dialog.getByRole("combobox", { name: "For" }).selectOption({ label: "Ben" });
    await save.click();
    await dialog.waitFor({ state: "detached" });
    expect((await stored(page)).reminders).toEqual([
      { ...added, memberId: "ben", datetime: typedUtc, repeat: "monthly" },
    ]);
    await page.context().close();
  });
});

describe.each([
  // zone, local texts of 16:56Z and 17:00:15Z, the field value of 17:05Z
  ["America/Los_Angeles", "Mar 12, 9:56 AM", "Mar 12, 10:00 AM", "2025-03-12T10:05"],
  ["Pacific/Kiritimati", "Mar 13, 6:56 AM", "Mar 13, 7:00 AM", "2025-03-13T07:05"],
])("notifications in %s", (timezoneId, fourAgo, dueSoon, fiveAfter) => {
  it("announces at once what fell due in the last five minutes, a future one within 30 s, and one edited into the window", async () => {
    const { page } = await openReminders({
      timezoneId,
      permission: "granted",
      doc: {
        members: MEMBERS,
        reminders: [
          reminder("r6", "Too late", at(-6)),
          reminder("r4", "Pay water bill", at(-4)),
          reminder("soon", "Call Gran", at(0.25), { memberId: "gone" }),
          reminder("done", "Ticked", at(-1), { done: true }),
          reminder("later", "Later", at(60)),
        ],
      },
    });
    expect(await page.getByText(CARD_TEXT).count()).toBe(0);
    await expect.poll(() => shown(page)).toEqual([{ title: "Pay water bill", body: `Ann • ${fourAgo}` }]);

    await page.clock.runFor(30_000);
    await expect
      .poll(() => shown(page))
      .toEqual([
        { title: "Pay water bill", body: `Ann • ${fourAgo}` },
        { title: "Call Gran", body: `Family • ${dueSoon}` },
      ]);

    // Five more minutes of checks every 30 s bring nothing new: each reminder is announced once.
    await page.clock.runFor(5 * MINUTE);
    expect(await shown(page)).toHaveLength(2);

    // Now 17:05:30Z. Moving "Too late" to 17:05 is a change of reminders, which checks at once.
    await row(page, "Too late").hover();
    await row(page, "Too late").getByRole("button", { name: "Edit" }).click();
    await page.getByRole("dialog").getByLabel("When").fill(fiveAfter);
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await expect
      .poll(async () => (await shown(page)).map((n) => n.title))
      .toEqual(["Pay water bill", "Call Gran", "Too late"]);
    await page.context().close();
  });
});

describe("announcing across visits and permissions", () => {
  it("announces again after leaving the section and coming back within five minutes", async () => {
    const { page } = await openReminders({
      permission: "granted",
      doc: { members: MEMBERS, reminders: [reminder("r", "Pay water bill", at(-1))] },
    });
    await expect.poll(async () => (await shown(page)).length).toBe(1);
    await goTo(page, "Home");
    // No check runs while another section is shown.
    await page.clock.runFor(MINUTE);
    expect(await shown(page)).toHaveLength(1);
    await goTo(page, "Reminders");
    await expect.poll(async () => (await shown(page)).length).toBe(2);
    await page.clock.runFor(MINUTE);
    expect(await shown(page)).toHaveLength(2);
    await page.context().close();
  });

  it("without permission shows nothing yet notes the reminder; Enable records each answer", async () => {
    const { context, page } = await openReminders({
      permission: "denied",
      doc: { members: MEMBERS, reminders: [reminder("r", "Pay water bill", at(-2))] },
    });
    const card = page.getByText(CARD_TEXT);
    await card.waitFor();
    await page.clock.runFor(30_000);
    expect(await shown(page)).toEqual([]);

    // Refused before: pressing Enable asks again and the platform answers at once.
    await page.getByRole("button", { name: "Enable" }).click();
    await expect
      .poll(async () => (await stored(page)).settings)
      .toEqual({
        remindersAsked: true,
        notificationsAllowed: false,
      });
    expect(await card.isVisible()).toBe(true);

    await setPermission(context, page, "granted");
    await page.getByRole("button", { name: "Enable" }).click();
    await card.waitFor({ state: "detached" });
    expect((await stored(page)).settings).toEqual({ remindersAsked: true, notificationsAllowed: true });

    // Already noted in this visit: granting later does not bring it up.
    await page.clock.runFor(30_000);
    expect(await shown(page)).toEqual([]);

    // A reminder that falls due now is shown.
    await page.getByRole("button", { name: "Add reminder" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("textbox", { name: "Title" }).fill("Fresh");
    await dialog.getByLabel("When").fill("2025-03-12T10:01");
    await dialog.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => shown(page)).toEqual([{ title: "Fresh", body: "Ann • Mar 12, 10:01 AM" }]);
    await page.context().close();
  });
});
