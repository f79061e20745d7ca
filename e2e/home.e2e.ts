import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY } from "./support/app";

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

// Wednesday 12 March 2025, mid-morning in Los Angeles (already on summer time).
const TIMEZONE = "America/Los_Angeles";
const NOW = "2025-03-12T10:00:00-07:00";

function member(id: string, name: string, birthDate: string, color: string) {
  return { id, name, role: "kid", age: "", color, birthDate };
}

function activity(id: string, title: string, memberId: string, day: string, time: string, location = "") {
  return { id, title, memberId, day, time, location, notes: "" };
}

function reminder(id: string, title: string, datetime: string, done = false) {
  return { id, memberId: "ann", title, datetime, repeat: "none", done };
}

const FAMILY = {
  members: [
    member("ann", "Ann", "2015-03-12", "#6366f1"),
    member("ben", "Ben", "2017-03-13", "#ec4899"),
    member("cy", "Cy", "2020-04-11", "#f59e0b"),
    member("dee", "Dee", "2020-04-12", "#10b981"),
    member("eve", "Eve", "2025-03-22", "#06b6d4"),
  ],
  activities: [
    activity("piano", "Piano", "ann", "wed", "17:00", "Music hall"),
    activity("swim", "Swim", "ben", "mon", "09:00"),
    activity("walk", "Family walk", "someone-removed", "wed", ""),
    activity("school", "School run", "ben", "wed", "08:30"),
  ],
  goals: [
    { id: "g1", memberId: "ann", category: "health", title: "Run", description: "", targetDate: "", progress: 33 },
    { id: "g2", memberId: "ben", category: "education", title: "Read", description: "", targetDate: "", progress: 34 },
  ],
  reminders: [
    reminder("r1", "Dentist", "2025-03-20T16:00:00.000Z"),
    reminder("r2", "Old bill", "2025-01-05T17:00:00.000Z"),
    reminder("r3", "Done already", "2024-12-01T17:00:00.000Z", true),
    reminder("r4", "Passport", "2025-06-01T16:00:00.000Z"),
    reminder("r5", "Parents' evening", "2025-03-14T02:00:00.000Z"),
    reminder("r6", "Car service", "2025-04-02T16:00:00.000Z"),
  ],
  finances: {
    monthlyIncome: 4000,
    categories: [
      { id: "c1", name: "Housing", budgeted: 100, color: "#6366f1" },
      { id: "c2", name: "Food", budgeted: 250.5, color: "#10b981" },
    ],
    transactions: [
      { id: "t1", date: "2025-03-01", type: "expense", amount: 20, note: "" },
      { id: "t2", date: "2024-03-05", type: "expense", amount: 500, note: "" },
      { id: "t3", date: "2025-03-12", type: "income", amount: 1000, note: "" },
      { id: "t4", date: "2025-03-11", type: "expense", amount: 5.25, note: "" },
    ],
  },
};

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

/** The app opened on a pinned clock, so "today" and "this month" are fixed. */
async function openAt(viewport: { width: number; height: number }, doc: object): Promise<Page> {
  const { page } = await app.open({ viewport, timezoneId: TIMEZONE, storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
  await page.clock.setFixedTime(NOW);
  await page.reload();
  await page.getByRole("heading", { level: 1, name: "Kinloom" }).waitFor();
  return page;
}

function tile(page: Page, label: string) {
  return page.getByRole("button", { name: new RegExp(`^${label}`) });
}

/** Each row of a dashboard card as its separate texts: avatar initials, title, details. */
async function cardRows(page: Page, heading: string): Promise<string[][]> {
  const rows = await page.getByRole("region", { name: heading }).getByRole("listitem").allInnerTexts();
  return rows.map((row) =>
    row
      .split("\n")
      .map((part) => part.trim())
      .filter(Boolean),
  );
}

describe.each(VIEWPORTS)("home dashboard at $width × $height", (viewport) => {
  it("summarises the family for today", async () => {
    const page = await openAt(viewport, FAMILY);
    expect(await page.getByText("5 members - 4 activities - 2 goals").isVisible()).toBe(true);
    expect(await tile(page, "Today's activities").innerText()).toContain("3");
    expect(await tile(page, "Open reminders").innerText()).toContain("5");
    const budget = await tile(page, "Budget this month").innerText();
    expect(budget).toContain("$350.5");
    expect(budget).toContain("Spent $25.25");
    expect(await tile(page, "Avg. goal progress").innerText()).toContain("34%");

    expect(await cardRows(page, "Today's plan")).toEqual([
      ["-", "?", "Family walk", "Family"],
      ["8:30 am", "B", "School run", "Ben"],
      ["5:00 pm", "A", "Piano", "Ann - Music hall"],
    ]);
    const reminders = await cardRows(page, "Upcoming reminders");
    expect(reminders.map((row) => row[1])).toEqual(["Old bill", "Parents' evening", "Dentist", "Car service"]);
    await page.context().close();
  });

  it("lists birthdays of the coming 30 days, soonest first", async () => {
    const page = await openAt(viewport, FAMILY);
    expect(await cardRows(page, "Upcoming birthdays")).toEqual([
      ["A", "Ann", "Today! - turning 10"],
      ["B", "Ben", "Tomorrow - turning 8"],
      ["E", "Eve", "In 10 days"],
      ["C", "Cy", "In 30 days - turning 5"],
    ]);
    await page.context().close();
  });

  it("shows the figures of an empty family and no birthday card", async () => {
    const page = await openAt(viewport, { members: [] });
    expect(await page.getByText("Add your family members to get started.").isVisible()).toBe(true);
    expect(await tile(page, "Today's activities").innerText()).toContain("0");
    expect(await tile(page, "Budget this month").innerText()).toContain("Spent $0");
    expect(await tile(page, "Avg. goal progress").innerText()).toContain("0%");
    expect(await page.getByText("Nothing scheduled for today.").isVisible()).toBe(true);
    expect(await page.getByText("No reminders yet.").isVisible()).toBe(true);
    expect(await page.getByRole("heading", { name: "Upcoming birthdays" }).count()).toBe(0);
    await page.context().close();
  });

  it("opens the section of every tile and link", async () => {
    const page = await openAt(viewport, FAMILY);
    const targets: [RegExp | string, RegExp | string][] = [
      ["Family", "Members"],
      [/^Today's activities/, "Calendar"],
      [/^Open reminders/, "Reminders"],
      [/^Budget this month/, "Finances"],
      [/^Avg\. goal progress/, "Goals"],
      ["See on calendar", "Calendar"],
      // The schedule's placeholder is titled by its navigation label until its screen lands.
      ["View week", /^Activities$/],
      ["All", "Reminders"],
    ];
    for (const [control, heading] of targets) {
      await page.getByRole("button", { name: control, exact: typeof control === "string" }).click();
      await page.getByRole("heading", { level: 1, name: heading, exact: true }).waitFor({ timeout: 5000 });
      // The current section lives only in memory, so a reload comes back home.
      await page.reload();
      await page.getByRole("heading", { level: 1, name: "Kinloom" }).waitFor();
    }
    await page.context().close();
  });
});
