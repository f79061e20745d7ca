import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY } from "./support/app";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 400, height: 800 };

// Two zones nearly a day apart; each case pins the clock to Wednesday 14 May 2025, 10:00 local.
const ZONES = [
  { timezoneId: "America/Los_Angeles", offset: "-07:00" },
  { timezoneId: "Pacific/Kiritimati", offset: "+14:00" },
];

function member(id: string, name: string, birthDate?: string) {
  return { id, name, role: "kid", age: "", color: "#6366f1", ...(birthDate ? { birthDate } : {}) };
}

/**
 * Tuesday 20 May holds five entries: homework, a goal and a birthday (no time), the weekly swim at
 * 18:00 and a reminder at 23:30 local time. A feed adds an all-day event on 3 May.
 */
function family(offset: string) {
  return {
    members: [member("ann", "Ann"), member("ben", "Ben", "2015-05-20")],
    activities: [{ id: "swim", title: "Swim", memberId: "ann", day: "tue", time: "18:00", location: "", notes: "" }],
    reminders: [
      {
        id: "r1",
        memberId: "ann",
        title: "Lock up",
        datetime: new Date(`2025-05-20T23:30:00${offset}`).toISOString(),
        repeat: "none",
        done: false,
      },
    ],
    education: {
      subjects: [{ id: "maths", kidId: "ann", name: "Maths", color: "#f59e0b" }],
      homework: [
        { id: "h1", kidId: "ann", subjectId: "maths", title: "Fractions", dueDate: "2025-05-20", done: false },
      ],
      grades: [],
      reading: [],
    },
    goals: [
      {
        id: "g1",
        memberId: "ann",
        category: "health",
        title: "Run 5k",
        description: "",
        targetDate: "2025-05-20",
        progress: 10,
      },
    ],
    feeds: [
      {
        id: "school",
        url: "https://example.com/school.ics",
        name: "School",
        color: "#0284c7",
        lastFetched: "2025-05-01T00:00:00.000Z",
        events: [{ id: "sd", feedId: "school", title: "Sports day", start: "2025-05-03", allDay: true }],
      },
    ],
  };
}

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openCalendar(
  viewport: { width: number; height: number },
  zone: (typeof ZONES)[number],
  doc: object = family(zone.offset),
): Promise<Page> {
  const { page } = await app.open({
    viewport,
    timezoneId: zone.timezoneId,
    storage: { [STORAGE_KEY]: JSON.stringify(doc) },
  });
  await page.clock.setFixedTime(`2025-05-14T10:00:00${zone.offset}`);
  await page.reload();
  await page.getByRole("button", { name: "Calendar", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Calendar" }).waitFor();
  return page;
}

const cell = (page: Page, date: string) => page.locator(`[data-date="${date}"]`);
const chips = (page: Page, date: string) => cell(page, date).locator("[data-chip]").allInnerTexts();
const filter = (page: Page, label: string) => page.getByRole("main").getByRole("button", { name: label, exact: true });
const countText = (page: Page) => page.getByText(/^\d+ events this month$/).innerText();

describe.each(ZONES)("calendar in $timezoneId", (zone) => {
  it("lays out six weeks with chips, +2 more, today, and navigates months", async () => {
    const page = await openCalendar(WIDE, zone);
    expect(await page.getByText("Everything happening in May 2025").isVisible()).toBe(true);
    const days = await page
      .locator("[data-date]")
      .evaluateAll((cells) => cells.map((c) => c.getAttribute("data-date")));
    expect([days.length, days[0], days[41]]).toEqual([42, "2025-04-27", "2025-06-07"]);
    expect(await page.locator("[aria-current=date]").getAttribute("data-date")).toBe("2025-05-14");

    // The weekly swim on every Tuesday, the neighbouring months' grey days included.
    for (const tuesday of ["2025-04-29", "2025-05-06", "2025-05-13", "2025-05-27", "2025-06-03"]) {
      expect(await chips(page, tuesday)).toEqual(["6pm Swim"]);
    }
    expect(await chips(page, "2025-05-20")).toEqual(["Fractions (Maths)", "Goal: Run 5k", "Ben's birthday (10)"]);
    expect(await cell(page, "2025-05-20").getByText("+2 more").isVisible()).toBe(true);
    // The reminder at 23:30 stays on its own day; the all-day feed event on its written day.
    expect(await chips(page, "2025-05-21")).toEqual([]);
    expect(await chips(page, "2025-05-03")).toEqual(["Sports day"]);
    expect(await countText(page)).toBe("9 events this month");

    const card = page.getByRole("region", { name: "Imported calendars" });
    expect(await card.getByRole("listitem").allInnerTexts()).toEqual(["School\n- 1 events"]);
    await card.getByRole("button", { name: "Manage" }).click();
    await page.getByRole("dialog", { name: "Calendar feeds (iCal)" }).waitFor();
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Next month" }).click();
    expect(await page.getByText("Everything happening in June 2025").isVisible()).toBe(true);
    expect(await countText(page)).toBe("4 events this month");
    await page.getByRole("button", { name: "Previous month" }).click();
    await page.getByRole("button", { name: "Previous month" }).click();
    expect(await page.getByText("Everything happening in April 2025").isVisible()).toBe(true);
    await page.getByRole("button", { name: "Today", exact: true }).click();
    expect(await page.getByText("Everything happening in May 2025").isVisible()).toBe(true);
    await page.context().close();
  });

  it("filters by source, lowering the count, down to the empty state", async () => {
    const page = await openCalendar(WIDE, zone);
    const activities = filter(page, "Activities");
    await activities.click();
    expect(await activities.getAttribute("aria-pressed")).toBe("false");
    expect(await countText(page)).toBe("5 events this month");
    expect(await chips(page, "2025-05-06")).toEqual([]);
    expect(await chips(page, "2025-05-20")).toEqual(["Fractions (Maths)", "Goal: Run 5k", "Ben's birthday (10)"]);
    expect(await cell(page, "2025-05-20").getByText("+1 more").isVisible()).toBe(true);
    expect(await page.getByText("No events this month").count()).toBe(0);

    for (const label of ["Reminders", "Homework", "Goal dates", "Birthdays", "Imported"]) {
      await filter(page, label).click();
    }
    expect(await countText(page)).toBe("0 events this month");
    expect(await page.getByText("No events this month").isVisible()).toBe(true);
    await activities.click();
    expect(await countText(page)).toBe("4 events this month");
    await page.context().close();
  });

  it("lists a day in the dialog and opens Goals from its shortcut", async () => {
    const page = await openCalendar(WIDE, zone);
    await cell(page, "2025-05-20").click();
    const dialog = page.getByRole("dialog", { name: "May 20, 2025" });
    const rows = await dialog.getByRole("listitem").allInnerTexts();
    expect(rows.map((row) => row.split("\n").filter(Boolean))).toEqual([
      ["A", "Fractions (Maths)", "Homework - Ann"],
      ["A", "Goal: Run 5k", "Goal Date - Ann"],
      ["B", "Ben's birthday (10)", "Birthday - Ben"],
      ["A", "Swim", "6:00 Pm - Activity - Ann"],
      ["A", "Lock up", "11:30 Pm - Reminder - Ann"],
    ]);
    await page.keyboard.press("Escape");
    await cell(page, "2025-05-22").click();
    expect(await page.getByRole("dialog", { name: "May 22, 2025" }).getByText("Nothing scheduled.").isVisible()).toBe(
      true,
    );
    await page.getByRole("button", { name: "+ Goal" }).click();
    await page.getByRole("heading", { level: 1, name: "Goals" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await page.context().close();
  });
});

describe("calendar in a narrow window", () => {
  it("shows square cells with the entry count and four dots at most", async () => {
    const page = await openCalendar(NARROW, ZONES[0] as (typeof ZONES)[number]);
    const busy = cell(page, "2025-05-20");
    expect(await busy.locator("[data-narrow-count]").innerText()).toBe("5");
    const dots = busy.locator("[data-dot]");
    expect(await dots.count()).toBe(4);
    expect(await dots.evaluateAll((all) => all.every((d) => (d as HTMLElement).offsetWidth > 0))).toBe(true);
    expect(await busy.locator("[data-chip]").first().isVisible()).toBe(false);
    expect(await busy.getByText("+2 more").isVisible()).toBe(false);
    const box = await busy.boundingBox();
    expect(box && Math.abs(box.width - box.height) < 1).toBe(true);

    await busy.click();
    const shortcuts = page.getByRole("dialog").getByRole("button", { name: /^\+ / });
    const tops = await shortcuts.evaluateAll((all) => all.map((b) => Math.round(b.getBoundingClientRect().top)));
    expect(new Set(tops).size).toBe(2);
    await page.context().close();
  });
});
