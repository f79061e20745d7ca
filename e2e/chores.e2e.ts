import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredChore {
  id: string;
  title: string;
  assigneeId: string;
  recurrence: string;
  days: string[];
  dueDate?: string;
  points: number;
  notes: string;
}

interface StoredEntry {
  id: string;
  choreId: string;
  memberId: string;
  date: string;
  points: number;
}

interface StoredDoc {
  chores: StoredChore[];
  choreLog: StoredEntry[];
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

// Wednesday 12 March 2025, late evening in Los Angeles: already Thursday in UTC.
const TIMEZONE = "America/Los_Angeles";
const WEDNESDAY_NIGHT = "2025-03-12T22:30:00-07:00";
const THURSDAY_MORNING = "2025-03-13T08:00:00-07:00";

function member(id: string, name: string, color: string) {
  return { id, name, role: "kid", age: "", color };
}

const FAMILY = [member("ann", "Ann", "#ec4899"), member("ben", "Ben", "#10b981"), member("cy", "Cy", "#f59e0b")];

function chore(id: string, title: string, assigneeId: string, fields: Partial<StoredChore> = {}): StoredChore {
  return { id, title, assigneeId, recurrence: "daily", days: [], points: 1, notes: "", ...fields };
}

function entry(choreId: string, memberId: string, date: string, points: number): StoredEntry {
  return { id: `${choreId}-${date}`, choreId, memberId, date, points };
}

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openChores(page: Page): Promise<void> {
  // The sidebar at wide windows, the bottom bar at narrow ones.
  await page.getByRole("button", { name: "Chores", exact: true }).filter({ visible: true }).first().click();
  await page.getByRole("heading", { level: 1, name: "Chores" }).waitFor();
}

/** The app on a pinned clock, opened at the chores screen. */
async function openAt(viewport: { width: number; height: number }, doc: object, now = WEDNESDAY_NIGHT) {
  const { context, page } = await app.open({
    viewport,
    timezoneId: TIMEZONE,
    storage: { [STORAGE_KEY]: JSON.stringify(doc) },
  });
  await page.clock.setFixedTime(now);
  await page.reload();
  await openChores(page);
  return { context, page };
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

async function leaderboardCells(page: Page): Promise<string[]> {
  const cells = await page.getByRole("region", { name: "Family leaderboard" }).getByRole("listitem").allInnerTexts();
  return cells.map((cell) => cell.replace(/\s+/g, " ").trim());
}

describe.each(VIEWPORTS)("chores at $width × $height", (viewport) => {
  it("with no members offers nothing but the way to add one", async () => {
    const { context, page } = await openAt(viewport, {});
    expect(await page.getByRole("button", { name: "Add chore" }).isDisabled()).toBe(true);
    expect(await page.getByText("Add a family member first").isVisible()).toBe(true);
    expect(await page.getByText("Family leaderboard").count()).toBe(0);
    expect(await page.getByRole("heading", { name: "Today" }).count()).toBe(0);
    await context.close();
  });

  it("adds a weekly chore with its days in the order switched on", async () => {
    const { context, page } = await openAt(viewport, { members: FAMILY });
    await page.getByText("No chores yet").waitFor();
    await page.getByText("Nothing on the chore list today").waitFor();
    await page.getByRole("button", { name: "Add chore" }).first().click();

    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    expect(await dialog.getByRole("heading").innerText()).toBe("New chore");
    expect(await dialog.getByRole("combobox", { name: "Assigned to" }).inputValue()).toBe("ann");
    expect(await dialog.getByRole("spinbutton", { name: "Points" }).inputValue()).toBe("1");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill("  ");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill("Feed the cat");
    await dialog.getByRole("combobox", { name: "Assigned to" }).selectOption({ label: "Ben" });
    await dialog.getByRole("spinbutton", { name: "Points" }).fill("2");
    await dialog.getByRole("button", { name: "Weekly" }).click();
    for (const day of ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]) {
      await dialog.getByRole("button", { name: day, exact: true }).click();
    }
    await dialog.getByRole("button", { name: "Fri", exact: true }).click();
    await dialog.getByRole("button", { name: "Mon", exact: true }).click();
    await save.click();

    await page.getByText("Fri, Mon • 2 pts").waitFor();
    expect(await page.getByText("Nothing on the chore list today").isVisible()).toBe(true);
    const [saved] = (await stored(page)).chores;
    expect(saved).toEqual({
      id: saved?.id,
      title: "Feed the cat",
      assigneeId: "ben",
      recurrence: "weekly",
      days: ["fri", "mon"],
      points: 2,
      notes: "",
    });

    // Switching every day off reads "Weekly"; an emptied points box saves 0.
    await page.getByRole("button", { name: "Edit" }).click();
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit chore");
    await dialog.getByRole("button", { name: "Fri", exact: true }).click();
    await dialog.getByRole("button", { name: "Mon", exact: true }).click();
    await dialog.getByRole("spinbutton", { name: "Points" }).fill("");
    await save.click();
    await page.getByText("Weekly • 0 pts").waitFor();
    await context.close();
  });

  it("ticking twice on one day leaves no entry; ticking on two days leaves two and a streak of 2", async () => {
    const doc = {
      members: FAMILY,
      chores: [chore("bed", "Make the bed", "ann", { points: 3, notes: "Corners tight" })],
    };
    const { context, page } = await openAt(viewport, doc);
    const tick = page.getByRole("button", { name: "Toggle chore" });
    expect(await page.getByText("0 / 1 done").isVisible()).toBe(true);
    expect(await page.getByText("+3").isVisible()).toBe(true);
    expect(await page.getByText("Corners tight").isVisible()).toBe(true);

    await tick.click();
    await page.getByText("1 / 1 done").waitFor();
    expect(await tick.getAttribute("aria-pressed")).toBe("true");
    // The local day, although the UTC date has already moved on.
    expect((await stored(page)).choreLog.map((e) => [e.choreId, e.memberId, e.date, e.points])).toEqual([
      ["bed", "ann", "2025-03-12", 3],
    ]);
    expect((await leaderboardCells(page))[0]).toBe("A Ann 3 pts 🔥 1d");

    await tick.click();
    await page.getByText("0 / 1 done").waitFor();
    expect((await stored(page)).choreLog).toEqual([]);
    expect((await leaderboardCells(page))[0]).toBe("A Ann 0 pts");

    await tick.click();
    await page.getByText("1 / 1 done").waitFor();
    await page.clock.setFixedTime(THURSDAY_MORNING);
    await page.reload();
    await openChores(page);
    // A new day starts unticked.
    expect(await page.getByText("0 / 1 done").isVisible()).toBe(true);
    expect((await leaderboardCells(page))[0]).toBe("A Ann 3 pts");
    await tick.click();
    await page.getByText("1 / 1 done").waitFor();
    expect((await stored(page)).choreLog.map((e) => e.date)).toEqual(["2025-03-12", "2025-03-13"]);
    expect((await leaderboardCells(page))[0]).toBe("A Ann 6 pts 🔥 2d");
    await context.close();
  });

  it("ranks the leaderboard by all-time points, equal points in member order", async () => {
    const doc = {
      members: FAMILY,
      chores: [chore("dishes", "Dishes", "cy", { points: 2 })],
      choreLog: [
        entry("dishes", "cy", "2025-03-12", 2),
        entry("dishes", "cy", "2025-03-11", 2),
        entry("gone", "ben", "2024-01-01", 4),
        entry("old", "ann", "2025-03-11", 4),
      ],
    };
    const { context, page } = await openAt(viewport, doc);
    expect(await leaderboardCells(page)).toEqual(["A Ann 4 pts", "B Ben 4 pts", "C Cy 4 pts 🔥 2d"]);

    // Deleting a chore takes its entries, and their points, with it.
    await page.getByRole("region", { name: "All chores" }).getByRole("button", { name: "Delete" }).click();
    await page.getByText("No chores yet").waitFor();
    expect(await leaderboardCells(page)).toEqual(["A Ann 4 pts", "B Ben 4 pts", "C Cy 0 pts"]);
    expect((await stored(page)).choreLog.map((e) => e.choreId)).toEqual(["gone", "old"]);
    await context.close();
  });

  it("lists a removed assignee's chore under Unassigned and with the anonymous avatar", async () => {
    const doc = {
      members: FAMILY,
      chores: [
        chore("walk", "Walk the dog", "removed-member"),
        chore("bins", "Bins", "removed-member", { recurrence: "once", dueDate: "2025-03-11" }),
        chore("bed", "Make the bed", "ben"),
      ],
    };
    const { context, page } = await openAt(viewport, doc);
    const today = page.getByRole("region", { name: "Today" });
    const unassigned = today.locator("div", { has: page.getByText("Unassigned", { exact: true }) }).last();
    expect(await unassigned.getByRole("listitem").allInnerTexts()).toEqual(["Walk the dog"]);
    expect(await unassigned.getByRole("button").count()).toBe(0);
    expect(await today.getByRole("button", { name: "Toggle chore" }).count()).toBe(1);

    const all = page.getByRole("region", { name: "All chores" }).getByRole("listitem");
    expect((await all.allInnerTexts()).map((row) => row.split("\n").filter(Boolean)[0])).toEqual(["?", "?", "B"]);
    expect(await all.first().innerText()).toContain("Every day • 1 pt");
    expect(await all.nth(1).innerText()).toContain("Due Mar 11, 2025 • 1 pt");

    // Editing keeps the removed assignee unless another member is picked.
    await all.first().getByRole("button", { name: "Edit" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("textbox", { name: "Title" }).fill("Walk Rex");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByText("Walk Rex").first().waitFor();
    expect((await stored(page)).chores[0]).toEqual(chore("walk", "Walk Rex", "removed-member"));
    await context.close();
  });
});

describe("a chores screen left open past midnight", () => {
  it("files a tick under the day it is made, not the day last drawn", async () => {
    const doc = {
      members: FAMILY,
      chores: [chore("bed", "Make the bed", "ann"), chore("dishes", "Dishes", "ann", { points: 2 })],
    };
    const { context, page } = await app.open({ timezoneId: TIMEZONE, storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
    await page.clock.install({ time: "2025-03-12T23:50:00-07:00" });
    await page.reload();
    await openChores(page);
    const ticks = page.getByRole("button", { name: "Toggle chore" });
    await ticks.first().click();
    await page.getByText("1 / 2 done").waitFor();

    // Midnight passes with nothing drawn: the screen still shows Wednesday's list.
    await page.clock.runFor("20:00");
    expect(await page.getByText("1 / 2 done").isVisible()).toBe(true);
    await ticks.nth(1).click();

    // Thursday's list: only the tick just made.
    await expect.poll(() => ticks.first().getAttribute("aria-pressed")).toBe("false");
    expect(await ticks.nth(1).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByText("1 / 2 done").isVisible()).toBe(true);
    expect((await stored(page)).choreLog.map((e) => [e.choreId, e.date])).toEqual([
      ["bed", "2025-03-12"],
      ["dishes", "2025-03-13"],
    ]);
    expect((await leaderboardCells(page))[0]).toBe("A Ann 3 pts 🔥 2d");
    await context.close();
  });
});
