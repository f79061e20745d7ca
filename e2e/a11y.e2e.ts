import { createRequire } from "node:module";
import type { AxeResults, Result } from "axe-core";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, settled } from "./support/app";

const AXE_SOURCE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 400, height: 800 };

/** A small family with a record in every section, so that every row, chip and table is drawn. */
const FAMILY = {
  members: [
    { id: "ann", name: "Ann", role: "parent", age: "40", color: "#6366f1" },
    { id: "ben", name: "Ben", role: "kid", age: "9", color: "#f59e0b", birthDate: "2016-05-20" },
  ],
  activities: [{ id: "swim", title: "Swim", memberId: "ben", day: "tue", time: "18:00", location: "Pool", notes: "" }],
  finances: {
    monthlyIncome: 4000,
    categories: [{ id: "food", name: "Food", budgeted: 600, color: "#10b981" }],
    transactions: [
      {
        id: "t1",
        date: "2025-05-02",
        type: "expense",
        amount: 42.5,
        categoryId: "food",
        memberId: "ann",
        note: "Market",
      },
      {
        id: "t2",
        date: "2025-05-01",
        type: "income",
        amount: 2500,
        categoryId: "",
        memberId: "ann",
        note: "Salary",
      },
    ],
  },
  goals: [
    {
      id: "g1",
      memberId: "ben",
      category: "health",
      title: "Run 5k",
      description: "",
      targetDate: "2025-05-20",
      progress: 30,
      milestones: [{ id: "m1", title: "First 1k", done: true }],
    },
  ],
  education: {
    subjects: [{ id: "maths", kidId: "ben", name: "Maths", color: "#f59e0b" }],
    homework: [{ id: "h1", kidId: "ben", subjectId: "maths", title: "Fractions", dueDate: "2025-05-20", done: false }],
    grades: [{ id: "gr1", kidId: "ben", subjectId: "maths", score: 8, max: 10, label: "Quiz", date: "2025-05-05" }],
    reading: [{ id: "b1", kidId: "ben", title: "Matilda", author: "Dahl", status: "reading", progress: 40 }],
  },
  reminders: [
    { id: "r1", memberId: "ann", title: "Dentist", datetime: "2025-05-20T14:00:00.000Z", repeat: "none", done: false },
  ],
  chores: [{ id: "c1", title: "Dishes", assigneeId: "ben", recurrence: "daily", days: [], points: 5, notes: "" }],
  pocketMoney: {
    rates: [{ id: "pr1", centsPerPoint: 10, from: "2025-05-01", setAt: "2025-05-01T08:00:00.000Z" }],
    ledger: [
      { id: "e1", memberId: "ben", kind: "earned", cents: 50, date: "2025-05-13", note: "Dishes", recordedBy: "ben" },
      { id: "e2", memberId: "ben", kind: "payout", cents: -20, date: "2025-05-13", note: "", recordedBy: "ann" },
    ],
  },
  shopping: [
    { id: "s1", name: "Milk", category: "groceries", purchased: false, addedAt: "2025-05-13T09:00:00.000Z" },
    { id: "s2", name: "Soap", category: "household", purchased: true, addedAt: "2025-05-12T09:00:00.000Z" },
  ],
  sharing: { active: false },
  settings: { remindersAsked: true },
};

const PRIMARY = ["Home", "Calendar", "Chores", "Shopping"];

/**
 * Every section with what opens a dialog in it: a button's name in the page's main region, a tab to
 * switch to first ("tab:"), or the 20 May calendar cell ("day").
 */
const WALK: [section: string, openers: string[]][] = [
  ["Home", []],
  ["Calendar", ["Import feed", "day"]],
  ["Schedule", ["Add activity", "Edit"]],
  ["Chores", ["Add chore", "Edit", "Pocket money rates", "Ben's pocket money: $0.3"]],
  ["Shopping", ["Clear purchased"]],
  ["Finances", ["Category", "Transaction", "Edit"]],
  ["Goals", ["Add goal", "Edit"]],
  ["Education", ["Subject", "tab:Homework", "Homework", "tab:Grades", "Grade", "tab:Reading", "Book"]],
  ["Reminders", ["Add reminder", "Edit"]],
  ["Members", ["Add member", "Edit", "Remove"]],
];

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

/** The fixture on Wednesday 14 May 2025 (the calendar's month is fixed with it). */
async function openFamily(
  viewport: { width: number; height: number },
  contrast: "more" | "no-preference" = "no-preference",
): Promise<Page> {
  const { page } = await app.open({
    viewport,
    contrast,
    reducedMotion: "reduce",
    storage: { [STORAGE_KEY]: JSON.stringify(FAMILY) },
  });
  await page.clock.setFixedTime("2025-05-14T10:00:00");
  await page.reload();
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

async function goTo(page: Page, section: string, narrow: boolean): Promise<void> {
  if (!narrow) {
    await page
      .getByRole("navigation", { name: "Sections", exact: true })
      .getByRole("button", { name: section })
      .click();
  } else if (PRIMARY.includes(section)) {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: section }).click();
  } else {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
    await page.getByRole("dialog", { name: "More sections" }).getByRole("button", { name: section }).click();
  }
  await page.getByRole("heading", { level: 1 }).waitFor();
}

interface Finding {
  where: string;
  rule: string;
  target: string;
  /** For colour contrast: "foreground on background". */
  colors?: string;
}

/** Waits for colour transitions to end (a tab just chosen is still fading), then runs axe. */
async function axe(page: Page, where: string, scope?: string): Promise<Finding[]> {
  await settled(page);
  const results = await page.evaluate(
    (scope) =>
      (window as unknown as { axe: { run(context: unknown): Promise<AxeResults> } }).axe.run(scope ?? document),
    scope,
  );
  return results.violations.flatMap((violation: Result) =>
    violation.nodes.map((node) => {
      const data = node.any[0]?.data as { fgColor?: string; bgColor?: string } | null | undefined;
      return {
        where,
        rule: violation.id,
        target: node.target.join(" "),
        ...(data?.fgColor ? { colors: `${data.fgColor} on ${data.bgColor}` } : {}),
      };
    }),
  );
}

/** Runs axe on every section and on every dialog opened from it, closing each with Escape. */
async function walk(page: Page, narrow: boolean): Promise<Finding[]> {
  await page.addScriptTag({ path: AXE_SOURCE });
  const findings: Finding[] = [];
  for (const [section, openers] of WALK) {
    if (narrow && !PRIMARY.includes(section)) {
      await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
      findings.push(...(await axe(page, "More sheet", "[role=dialog]")));
      await page.keyboard.press("Escape");
    }
    await goTo(page, section, narrow);
    findings.push(...(await axe(page, section)));
    for (const opener of openers) {
      const where = `${section} / ${opener}`;
      if (opener.startsWith("tab:")) {
        await page.getByRole("tab", { name: opener.slice(4) }).click();
        findings.push(...(await axe(page, where)));
        continue;
      }
      if (opener === "day") await page.locator("[data-date='2025-05-20']").click();
      else await page.getByRole("main").getByRole("button", { name: opener, exact: true }).first().click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      findings.push(...(await axe(page, where, "[role=dialog]")));
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
  }
  if (narrow) {
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    findings.push(...(await axe(page, "menu")));
    await page.keyboard.press("Escape");
  }
  return findings;
}

// The default look keeps the colours the design fixes, some of which fall short of 4.5:1. Only these
// pairs may fail there; anything else is a fault.
const FIXED_PAIRS = new Set([
  // Slate 500 subtitles, captions and idle tabs on the page background (4.4:1).
  "#64748b on #f5f6fb",
  // Slate 400 hints and secondary lines (2.56:1 on white, 2.37:1 on the page).
  "#94a3b8 on #ffffff",
  "#94a3b8 on #f5f6fb",
  // The pale day numbers of the neighbouring months (1.41:1).
  "#cbd5e1 on #f8fafc",
  // White on the calendar's source colours: activities, homework, goal dates, birthdays.
  "#ffffff on #6366f1",
  "#ffffff on #f59e0b",
  "#ffffff on #10b981",
  "#ffffff on #8b5cf6",
  // A goal category's colour on its own light tint (health).
  "#ec4899 on #fce7f1",
]);

describe.each([
  { name: "wide", viewport: WIDE },
  { name: "narrow", viewport: NARROW },
])("axe in a $name window", ({ viewport }) => {
  const narrow = viewport === NARROW;

  it("finds nothing at all when the system asks for more contrast", async () => {
    const page = await openFamily(viewport, "more");
    const findings = await walk(page, narrow);
    expect(findings).toEqual([]);
    await page.context().close();
  }, 300_000);

  it("finds, in the default look, only the contrast of the fixed colours", async () => {
    const page = await openFamily(viewport);
    const findings = await walk(page, narrow);
    expect(findings.filter((f) => f.rule !== "color-contrast" || !FIXED_PAIRS.has(f.colors ?? ""))).toEqual([]);
    await page.context().close();
  }, 300_000);
});

/** The focused element's role-ish description: its tag, name and where it sits. */
function focused(page: Page) {
  return page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    return {
      tag: element?.tagName.toLowerCase() ?? "",
      text: element?.textContent?.trim() ?? "",
      label: element?.getAttribute("aria-label") ?? "",
      date: element?.getAttribute("data-date") ?? "",
      inDialog: Boolean(element?.closest("[role=dialog]")),
      inMenu: Boolean(element?.closest("nav[aria-label=Sections]")),
    };
  });
}

const announced = (page: Page) => page.locator("[data-announcer]").innerText();

describe("keyboard and screen reader", () => {
  it("keeps Tab inside a dialog over an inert page, and returns focus to its opener", async () => {
    const page = await openFamily(WIDE);
    await goTo(page, "Members", false);
    const opener = page.getByRole("main").getByRole("button", { name: "Add member" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    await expect.poll(async () => (await focused(page)).inDialog).toBe(true);
    expect(await page.locator("#root").evaluate((root) => (root as HTMLElement).inert)).toBe(true);
    for (const key of ["Tab", "Shift+Tab"]) {
      for (let step = 0; step < 25; step++) {
        await page.keyboard.press(key);
        expect((await focused(page)).inDialog, `${key} × ${step + 1}`).toBe(true);
      }
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator("#root").evaluate((root) => (root as HTMLElement).inert)).toBe(false);
    await expect.poll(() => opener.evaluate((button) => button === document.activeElement)).toBe(true);
    await page.context().close();
  });

  it("moves focus to the new section's heading, announces it, and announces what actions did", async () => {
    const page = await openFamily(WIDE);
    await page.keyboard.press("Tab");
    expect((await focused(page)).text).toBe("Skip to main content");
    await page.keyboard.press("Enter");
    expect((await focused(page)).tag).toBe("main");

    await page
      .getByRole("navigation", { name: "Sections", exact: true })
      .getByRole("button", { name: "Schedule" })
      .focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toMatchObject({ tag: "h1", text: "Activities" });
    await expect.poll(() => announced(page)).toBe("Schedule");

    await goTo(page, "Shopping", false);
    const item = page.getByRole("textbox", { name: "Item" });
    await item.fill("Bread");
    await item.press("Enter");
    await expect.poll(() => announced(page)).toBe("Added Bread");

    // Row buttons keep their labels and are described by their item.
    const mark = page.getByRole("button", { name: "Mark purchased" }).first();
    const description = await mark.evaluate(
      (button) => document.getElementById(button.getAttribute("aria-describedby") ?? "")?.textContent,
    );
    await mark.click();
    await expect.poll(() => announced(page)).toBe(`Purchased ${description}`);

    await goTo(page, "Reminders", false);
    await page.getByRole("button", { name: "Mark done" }).click();
    await expect.poll(() => announced(page)).toBe("Marked done");
    await page.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => announced(page)).toBe("Deleted");
    await page.context().close();
  });

  it("walks the calendar grid with one Tab stop and the arrow keys, and opens a day with Enter", async () => {
    const page = await openFamily(WIDE);
    await goTo(page, "Calendar", false);
    const grid = page.getByRole("grid", { name: "May 2025" });
    expect(await grid.locator('[data-date][tabindex="0"]').count()).toBe(1);

    await page.getByRole("button", { name: "Imported", exact: true }).focus();
    await page.keyboard.press("Tab");
    expect((await focused(page)).date).toBe("2025-05-14");
    const moves: [key: string, date: string][] = [
      ["ArrowRight", "2025-05-15"],
      ["ArrowDown", "2025-05-22"],
      ["Home", "2025-05-18"],
      ["ArrowUp", "2025-05-11"],
      ["End", "2025-05-17"],
      ["Control+Home", "2025-04-27"],
      ["ArrowLeft", "2025-04-27"],
      ["Control+End", "2025-06-07"],
    ];
    for (const [key, date] of moves) {
      await page.keyboard.press(key);
      expect((await focused(page)).date, key).toBe(date);
    }
    // Tab leaves the grid from the day it was left on, and Shift+Tab comes back to that day.
    await page.keyboard.press("Tab");
    expect((await focused(page)).date).toBe("");
    await page.keyboard.press("Shift+Tab");
    expect((await focused(page)).date).toBe("2025-06-07");

    // A day's name begins with the number it shows and carries every entry.
    const name = await grid.locator('[data-date="2025-05-20"]').evaluate((cell) => cell.textContent ?? "");
    expect(name).toMatch(/^20 May 2025, Tuesday, 5 entries: /);
    expect(name).toContain("Fractions (Maths)");
    expect(name).toContain("Ben's birthday (9)");

    await page.keyboard.press("Enter");
    const day = page.getByRole("dialog", { name: "Jun 7, 2025" });
    await day.waitFor();
    await page.keyboard.press("Escape");
    await day.waitFor({ state: "detached" });
    await expect.poll(async () => (await focused(page)).date).toBe("2025-06-07");
    await page.context().close();
  });

  it("takes the keyboard into the narrow menu and the More sheet, and back to their buttons", async () => {
    const page = await openFamily(NARROW);
    const toggle = page.getByRole("button", { name: "Toggle navigation" });
    await toggle.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toMatchObject({ inMenu: true, text: "Home" });
    for (let step = 0; step < 15; step++) {
      await page.keyboard.press("Tab");
      expect((await focused(page)).inMenu, `Tab × ${step + 1}`).toBe(true);
    }
    await page.keyboard.press("Escape");
    expect(await page.getByRole("navigation", { name: "Sections", exact: true }).count()).toBe(0);
    await expect.poll(async () => (await focused(page)).label).toBe("Toggle navigation");

    const more = page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" });
    await more.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toMatchObject({ inDialog: true, text: "Schedule" });
    await page.keyboard.press("Shift+Tab");
    expect((await focused(page)).text).toBe("Members");
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toMatchObject({ tag: "h1", text: "Members" });
    await expect.poll(() => announced(page)).toBe("Members");
    await page.context().close();
  });
});
