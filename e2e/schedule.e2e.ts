import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, firstScreen, STORAGE_KEY, settled, storedDocument } from "./support/app";

interface StoredActivity {
  id: string;
  title: string;
  memberId: string;
  day: string;
  time: string;
  location: string;
  notes: string;
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

const DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

function member(id: string, name: string, color = "#6366f1") {
  return { id, name, role: "kid", age: "", color };
}

function activity(id: string, title: string, memberId: string, day: string, time: string, location = "") {
  return { id, title, memberId, day, time, location, notes: "" };
}

const ANN = member("ann", "Ann");
const BEN = member("ben", "Ben", "#ec4899");

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function open(
  viewport: { width: number; height: number },
  doc: object,
  clock?: { now: string; timezoneId: string },
): Promise<Page> {
  const { page } = await app.open({
    viewport,
    timezoneId: clock?.timezoneId,
    storage: { [STORAGE_KEY]: JSON.stringify(doc) },
  });
  if (clock) {
    await page.clock.setFixedTime(clock.now);
    await page.reload();
  }
  await goTo(page, "Schedule");
  await page.getByRole("heading", { level: 1, name: "Activities" }).waitFor();
  return page;
}

/** The sidebar in a wide window, the bottom bar's "More" sheet in a narrow one. */
async function goTo(page: Page, label: string): Promise<void> {
  await firstScreen(page);
  const sidebar = page.getByRole("complementary").getByRole("button", { name: label, exact: true });
  if (await sidebar.isVisible()) {
    await sidebar.click();
  } else {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
    await page.getByRole("dialog", { name: "More sections" }).getByRole("button", { name: label, exact: true }).click();
  }
}

function dayCard(page: Page, label: string): Locator {
  return page.getByRole("region", { name: label, exact: true });
}

/** Each activity of a day as its separate texts: avatar initials, title, time line, member. */
async function dayRows(page: Page, label: string): Promise<string[][]> {
  const rows = await dayCard(page, label).getByRole("listitem").allInnerTexts();
  return rows.map((row) =>
    row
      .split("\n")
      .map((part) => part.trim())
      .filter(Boolean),
  );
}

async function stored(page: Page): Promise<StoredActivity[]> {
  return ((await storedDocument(page)) as { activities: StoredActivity[] }).activities;
}

describe.each(VIEWPORTS)("weekly schedule at $width × $height", (viewport) => {
  it("asks for a member first, then adds an activity from the empty state with Monday 08:00 and the first member", async () => {
    const page = await open(viewport, { members: [] });
    await page.getByText("Add a family member first").waitFor();
    await page.getByText("Activities are assigned to a person — add at least one member, then come back.").waitFor();
    expect(await page.getByRole("button", { name: "Add activity" }).isDisabled()).toBe(true);

    // A member added elsewhere brings the second empty state.
    await goTo(page, "Members");
    await page.getByRole("button", { name: "Add member" }).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Ann");
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await goTo(page, "Schedule");
    await page.getByText("No activities yet").waitFor();
    await page.getByText('Try adding "Taekwondo for Kid 1, Saturday 8am" or "Swimming, Sunday 2pm".').waitFor();

    await page.getByRole("main").getByRole("button", { name: "Add activity" }).last().click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("heading").innerText()).toBe("Add activity");
    expect(await dialog.getByRole("combobox", { name: "For" }).inputValue()).not.toBe("");
    expect(await dialog.getByRole("combobox", { name: "Day" }).inputValue()).toBe("mon");
    expect(await dialog.getByLabel("Time").inputValue()).toBe("08:00");
    expect(await dialog.getByRole("textbox", { name: "Title" }).getAttribute("placeholder")).toBe(
      "e.g. Taekwondo class",
    );
    const save = dialog.getByRole("button", { name: "Save" });
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill("  ");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill(" Taekwondo ");
    await dialog.getByRole("textbox", { name: "Location (optional)" }).fill("Dojo");
    await dialog.getByRole("textbox", { name: "Notes (optional)" }).fill("Bring belt");
    await save.click();

    await dialog.waitFor({ state: "detached" });
    expect(await dayRows(page, "Mon")).toEqual([["A", "Taekwondo", "8:00 am • Dojo", "Ann"]]);
    const [saved] = await stored(page);
    const memberId = ((await storedDocument(page)) as { members: { id: string }[] }).members[0]?.id;
    expect(saved).toEqual({
      id: saved?.id,
      title: " Taekwondo ",
      memberId,
      day: "mon",
      time: "08:00",
      location: "Dojo",
      notes: "Bring belt",
    });
    await page.context().close();
  });

  it("lists each day by time with its line and member, and a dash on empty days", async () => {
    const page = await open(viewport, {
      members: [ANN, BEN],
      activities: [
        activity("nine", "Piano", "ann", "tue", "09:00"),
        activity("early", "Run", "ben", "tue", "07:30"),
        activity("swim", "Swim", "ann", "fri", "17:00", "Pool"),
        activity("open", "Free play", "ben", "tue", ""),
        activity("walk", "Walk", "gone", "sun", "", "Park"),
      ],
    });
    expect(await dayRows(page, "Tue")).toEqual([
      ["B", "Free play", "Ben"],
      ["B", "Run", "7:30 am", "Ben"],
      ["A", "Piano", "9:00 am", "Ann"],
    ]);
    expect(await dayRows(page, "Fri")).toEqual([["A", "Swim", "5:00 pm • Pool", "Ann"]]);
    expect(await dayRows(page, "Sun")).toEqual([["?", "Walk", "• Pool".replace("Pool", "Park"), "Family"]]);
    expect(await dayCard(page, "Mon").innerText()).toBe("Mon\n\n—");
    await page.context().close();
  });

  it("edits through the pencil shown on hover and deletes at once with the trash", async () => {
    const page = await open(viewport, {
      members: [ANN, BEN],
      activities: [activity("a", "Piano", "ann", "wed", "16:00"), activity("b", "Chess", "ben", "wed", "18:00")],
    });
    const piano = dayCard(page, "Wed").getByRole("listitem").filter({ hasText: "Piano" });
    const edit = piano.getByRole("button", { name: "Edit" });
    const opacity = () => edit.evaluate((e) => getComputedStyle(e.parentElement as Element).opacity);
    expect(await opacity()).toBe("0");
    await piano.hover();
    await expect.poll(opacity).toBe("1");

    await edit.click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit activity");
    expect(await dialog.getByRole("combobox", { name: "Day" }).locator("option").allInnerTexts()).toEqual(DAYS);
    await dialog.getByRole("combobox", { name: "For" }).selectOption({ label: "Ben" });
    await dialog.getByRole("combobox", { name: "Day" }).selectOption("sat");
    await dialog.getByLabel("Time").fill("10:15");
    await dialog.getByRole("button", { name: "Save" }).click();
    expect(await dayRows(page, "Sat")).toEqual([["B", "Piano", "10:15 am", "Ben"]]);
    expect((await stored(page)).map((a) => [a.id, a.memberId, a.day, a.time])).toEqual([
      ["a", "ben", "sat", "10:15"],
      ["b", "ben", "wed", "18:00"],
    ]);

    const chess = dayCard(page, "Wed").getByRole("listitem").filter({ hasText: "Chess" });
    await chess.hover();
    await chess.getByRole("button", { name: "Delete" }).click();
    await chess.waitFor({ state: "detached" });
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect((await stored(page)).map((a) => a.id)).toEqual(["a"]);
    await page.context().close();
  });

  it("discards the working copy on Cancel and Escape, and keeps a removed member's id until another is picked", async () => {
    const orphan = activity("o", "Walk", "gone", "mon", "08:00");
    const page = await open(viewport, { members: [ANN], activities: [orphan] });
    const box = dayCard(page, "Mon").getByRole("listitem");
    const dialog = page.getByRole("dialog");
    for (const close of [
      () => dialog.getByRole("button", { name: "Cancel" }).click(),
      () => page.keyboard.press("Escape"),
    ]) {
      await box.hover();
      await box.getByRole("button", { name: "Edit" }).click();
      await dialog.getByRole("textbox", { name: "Title" }).fill("Changed");
      await close();
      await dialog.waitFor({ state: "detached" });
    }
    expect(await stored(page)).toEqual([orphan]);

    await box.hover();
    await box.getByRole("button", { name: "Edit" }).click();
    expect(await dialog.getByRole("combobox", { name: "For" }).inputValue()).toBe("gone");
    await dialog.getByRole("textbox", { name: "Location (optional)" }).fill("Park");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await stored(page)).toEqual([{ ...orphan, location: "Park" }]);

    await box.hover();
    await box.getByRole("button", { name: "Edit" }).click();
    await dialog.getByRole("combobox", { name: "For" }).selectOption({ label: "Ann" });
    await dialog.getByRole("button", { name: "Save" }).click();
    expect(await dayRows(page, "Mon")).toEqual([["A", "Walk", "8:00 am • Park", "Ann"]]);
    await page.context().close();
  });

  it("hides the week while no member exists and shows the same activities again once one does", async () => {
    const kept = [activity("a", "Swim", "ann", "thu", "09:00")];
    const page = await open(viewport, { members: [ANN], activities: kept });
    await goTo(page, "Members");
    await page.getByRole("button", { name: "Remove" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remove" }).click();
    await goTo(page, "Schedule");
    await page.getByText("Add a family member first").waitFor();
    expect(await dayCard(page, "Thu").count()).toBe(0);
    expect(await stored(page)).toEqual(kept);

    await goTo(page, "Members");
    await page.getByRole("button", { name: "Add the first member" }).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Zed");
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await goTo(page, "Schedule");
    expect(await dayRows(page, "Thu")).toEqual([["?", "Swim", "9:00 am", "Family"]]);
    await page.context().close();
  });
});

describe("the Today badge follows the local weekday", () => {
  // Saturday 15 March 2025, 13:00 in Los Angeles, is already Sunday 10:00 on Kiritimati.
  const NOW = "2025-03-15T20:00:00.000Z";
  it.each([
    ["America/Los_Angeles", "Sat"],
    ["Pacific/Kiritimati", "Sun"],
  ])("in %s it is on %s", async (timezoneId, label) => {
    const page = await open(
      VIEWPORTS[0] ?? { width: 1280, height: 800 },
      { members: [ANN], activities: [activity("a", "Swim", "ann", "mon", "")] },
      {
        now: NOW,
        timezoneId,
      },
    );
    const badges = page.getByText("Today", { exact: true });
    expect(await badges.count()).toBe(1);
    expect(await dayCard(page, label).getByText("Today", { exact: true }).isVisible()).toBe(true);
    const outline = (day: string) =>
      dayCard(page, day)
        .locator(":scope > div")
        .evaluate((e) => `${getComputedStyle(e).outlineStyle} ${getComputedStyle(e).outlineColor}`);
    expect(await outline(label)).toBe("solid rgb(99, 102, 241)");
    expect(await outline("Wed")).toMatch(/^none /);
    await page.context().close();
  });
});

describe("layout of the day cards", () => {
  const doc = { members: [ANN], activities: [activity("a", "Swim", "ann", "mon", "")] };
  it.each([
    [1280, 7],
    [800, 2],
    [400, 1],
  ])("at %i pixels wide, %i cards share a row, Monday first", async (width, perRow) => {
    const page = await open({ width, height: 800 }, doc);
    await settled(page);
    const tops = await Promise.all(DAYS.map(async (d) => (await dayCard(page, d).boundingBox())?.y ?? -1));
    const lefts = await Promise.all(DAYS.map(async (d) => (await dayCard(page, d).boundingBox())?.x ?? -1));
    expect(tops.slice(0, perRow).every((y) => y === tops[0])).toBe(true);
    if (perRow < 7) expect(tops[perRow]).toBeGreaterThan(tops[0] ?? 0);
    // Left to right within a row, and the row after starting again under Monday.
    for (let i = 1; i < perRow; i += 1) expect(lefts[i]).toBeGreaterThan(lefts[i - 1] ?? 0);
    if (perRow < 7) expect(lefts[perRow]).toBe(lefts[0]);
    await page.context().close();
  });
});
