import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, firstScreen, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredMilestone {
  id: string;
  title: string;
  done: boolean;
}

interface StoredGoal {
  id: string;
  memberId: string;
  category: string;
  title: string;
  description: string;
  targetDate: string;
  progress?: number;
  milestones?: StoredMilestone[];
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

// Wednesday 12 March 2025, mid-morning in Los Angeles.
const TIMEZONE = "America/Los_Angeles";
const NOW = "2025-03-12T10:00:00-07:00";

function member(id: string, name: string, color = "#6366f1") {
  return { id, name, role: "parent", age: "", color };
}

function goal(id: string, memberId: string, fields: Partial<StoredGoal> = {}): StoredGoal {
  return { id, memberId, category: "personal", title: id, description: "", targetDate: "", progress: 0, ...fields };
}

const FAMILY = [member("ann", "Ann"), member("ben", "Ben", "#ec4899"), member("cy", "Cy", "#f59e0b")];

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openGoals(viewport: { width: number; height: number }, doc: object): Promise<Page> {
  const { page } = await app.open({ viewport, timezoneId: TIMEZONE, storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
  await page.clock.setFixedTime(NOW);
  await page.reload();
  await goTo(page, "Goals");
  return page;
}

/** The sidebar in a wide window, the "More" sheet in a narrow one. */
async function goTo(page: Page, label: string): Promise<void> {
  await firstScreen(page);
  const sidebar = page.getByRole("navigation", { name: "Sections", exact: true });
  if (await sidebar.isVisible()) {
    await sidebar.getByRole("button", { name: label }).click();
  } else {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
    await page.getByRole("dialog", { name: "More sections" }).getByRole("button", { name: label }).click();
  }
  await page.getByRole("heading", { level: 1, name: label }).waitFor();
}

async function goals(page: Page): Promise<StoredGoal[]> {
  return ((await storedDocument(page)) as { goals: StoredGoal[] }).goals;
}

function card(page: Page, title: string): Locator {
  return page.getByRole("listitem").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
}

/** The groups in order (each section is labelled by its heading's name), with their card titles. */
async function groups(page: Page): Promise<[string, string[]][]> {
  const result: [string, string[]][] = [];
  for (const section of await page.locator("section").all()) {
    const name = (await section.getAttribute("aria-label")) ?? "";
    result.push([name, await section.getByRole("heading", { level: 3 }).allInnerTexts()]);
  }
  return result;
}

async function badges(target: Locator): Promise<string[]> {
  return target.locator("span.uppercase").allTextContents();
}

describe.each(VIEWPORTS)("goals at $width × $height", (viewport) => {
  it("asks for a member first, then offers the first goal", async () => {
    const page = await openGoals(viewport, { members: [] });
    expect(await page.getByRole("button", { name: "Add goal" }).isDisabled()).toBe(true);
    await page.getByText("Add a family member first").waitFor();
    expect(await page.getByText("Goals belong to a person — add a member, then set their goals.").isVisible()).toBe(
      true,
    );

    await goTo(page, "Members");
    await page.getByRole("button", { name: "Add the first member" }).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Ann");
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await goTo(page, "Goals");

    await page.getByText("No goals yet").waitFor();
    expect(await page.getByText("Try a financial goal for a parent, or an education goal for a kid.").isVisible()).toBe(
      true,
    );
    const addButtons = page.getByRole("button", { name: "Add goal" });
    expect(await addButtons.count()).toBe(2);
    await addButtons.last().click();
    expect(await page.getByRole("dialog").getByRole("heading").innerText()).toBe("New goal");
    await page.context().close();
  });

  it("adds, ticks, slides, edits and deletes a goal with milestones", async () => {
    const page = await openGoals(viewport, { members: FAMILY });
    await page.getByRole("button", { name: "Add goal" }).first().click();
    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    expect(await dialog.getByRole("combobox", { name: "For" }).inputValue()).toBe("ann");
    expect(await dialog.getByRole("combobox", { name: "Category" }).inputValue()).toBe("personal");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole("textbox", { name: "Title" }).fill("   ");
    expect(await save.isDisabled()).toBe(true);

    await dialog.getByRole("textbox", { name: "Title" }).fill(" Emergency fund ");
    await dialog.getByRole("combobox", { name: "For" }).selectOption("ben");
    await dialog.getByRole("combobox", { name: "Category" }).selectOption({ label: "Financial" });
    await dialog.getByLabel("Target date (optional)").fill("2025-12-31");
    await dialog.getByRole("textbox", { name: "Description (optional)" }).fill("Three months of costs");
    for (const title of ["Open account", "", "Reach $5,000"]) {
      await dialog.getByRole("button", { name: "Add milestone" }).click();
      await dialog.getByPlaceholder("Milestone title").last().fill(title);
    }
    await save.click();
    await dialog.waitFor({ state: "detached" });

    const [added] = await goals(page);
    expect(added).toEqual({
      id: added?.id,
      memberId: "ben",
      category: "financial",
      title: " Emergency fund ",
      description: "Three months of costs",
      targetDate: "2025-12-31",
      progress: 0,
      milestones: [
        { id: added?.milestones?.[0]?.id, title: "Open account", done: false },
        { id: added?.milestones?.[1]?.id, title: "", done: false },
        { id: added?.milestones?.[2]?.id, title: "Reach $5,000", done: false },
      ],
    });
    expect(await groups(page)).toEqual([["Ben", ["Emergency fund"]]]);
    const goalCard = card(page, "Emergency fund");
    expect(await badges(goalCard)).toEqual(["Financial"]);
    expect(await goalCard.getByText("Dec 31, 2025").isVisible()).toBe(true);

    // Ticking sets the progress from the milestones; the empty one still has its box.
    const steps = goalCard.getByRole("listitem").getByRole("button");
    const progressText = () => goalCard.getByText(/^\d+%$/).innerText();
    expect(await steps.count()).toBe(3);
    for (const [index, shown] of [
      [0, "33%"],
      [1, "67%"],
      [2, "100%"],
    ] as const) {
      await steps.nth(index).click();
      await expect.poll(progressText).toBe(shown);
    }
    expect(await badges(goalCard)).toEqual(["Financial", "Done"]);
    await steps.nth(1).click();
    await expect.poll(progressText).toBe("67%");
    expect(await badges(goalCard)).toEqual(["Financial"]);

    // The slider moves only the progress; the next tick recomputes from the milestones.
    await goalCard.getByRole("slider").fill("10");
    await expect.poll(progressText).toBe("10%");
    expect((await goals(page))[0]?.milestones?.map((m) => m.done)).toEqual([true, false, true]);
    await steps.nth(1).click();
    await expect.poll(progressText).toBe("100%");

    // Milestone edits in the dialog leave the progress alone.
    await goalCard.getByRole("button", { name: "Edit" }).click();
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit goal");
    await dialog.getByRole("button", { name: "Remove milestone 2" }).click();
    await dialog.getByPlaceholder("Milestone title").first().fill("Open a savings account");
    await dialog.getByRole("textbox", { name: "Title" }).fill("Rainy day fund");
    await save.click();
    await card(page, "Rainy day fund").waitFor();
    const [edited] = await goals(page);
    expect(edited?.progress).toBe(100);
    expect(edited?.milestones?.map((m) => [m.title, m.done])).toEqual([
      ["Open a savings account", true],
      ["Reach $5,000", true],
    ]);

    await card(page, "Rainy day fund").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No goals yet").waitFor();
    expect(await goals(page)).toEqual([]);
    await page.context().close();
  });

  it("groups by member with Other last, filters by chip, and badges by today's date", async () => {
    const page = await openGoals(viewport, {
      members: FAMILY,
      goals: [
        goal("Run a 10k", "ben", { category: "health", targetDate: "2025-03-12", progress: 40 }),
        goal("Tidy garage", "gone"),
        goal("Learn Spanish", "ann", { category: "hobby", targetDate: "2025-03-13", progress: 40 }),
        goal("Promotion", "ben", { category: "career", targetDate: "2025-03-01", progress: 100 }),
        goal("Old habit", "ann", { targetDate: "2025-01-01", progress: undefined }),
      ],
    });
    expect(await groups(page)).toEqual([
      ["Ann", ["Learn Spanish", "Old habit"]],
      ["Ben", ["Run a 10k", "Promotion"]],
      ["Other", ["Tidy garage"]],
    ]);
    expect(await badges(card(page, "Run a 10k"))).toEqual(["Health", "Overdue"]);
    expect(await badges(card(page, "Learn Spanish"))).toEqual(["Personal"]);
    expect(await badges(card(page, "Promotion"))).toEqual(["Career", "Done"]);
    // A goal stored without progress reads as 0 % but is never marked overdue.
    expect(await badges(card(page, "Old habit"))).toEqual(["Personal"]);
    expect(await card(page, "Old habit").getByText("0%").isVisible()).toBe(true);
    expect(await card(page, "Old habit").getByRole("slider").inputValue()).toBe("0");
    expect((await goals(page)).find((g) => g.title === "Old habit")).not.toHaveProperty("progress");
    const personal = card(page, "Learn Spanish").getByText("Personal");
    expect(await personal.evaluate((e) => getComputedStyle(e).color)).toBe("rgb(6, 182, 212)");

    const chips = page.getByRole("group", { name: "Show goals of" }).getByRole("button");
    expect((await chips.allInnerTexts()).map((t) => t.split("\n").at(-1))).toEqual(["Everyone", "Ann", "Ben", "Cy"]);
    expect(await page.getByRole("button", { name: "Everyone" }).getAttribute("aria-pressed")).toBe("true");
    await page.getByRole("button", { name: "Ben", exact: true }).click();
    expect(await groups(page)).toEqual([["Ben", ["Run a 10k", "Promotion"]]]);
    await page.getByRole("button", { name: "Cy", exact: true }).click();
    expect(await groups(page)).toEqual([]);
    expect(await page.getByText("No goals yet").count()).toBe(0);
    await page.getByRole("button", { name: "Everyone" }).click();
    expect((await groups(page)).length).toBe(3);

    // A goal of a removed member can be given to a member again.
    await card(page, "Tidy garage").getByRole("button", { name: "Edit" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("combobox", { name: "For" }).selectOption("cy");
    await dialog.getByRole("button", { name: "Save" }).click();
    expect((await groups(page)).map(([name]) => name)).toEqual(["Ann", "Ben", "Cy"]);
    await page.context().close();
  });

  it("discards the dialog's edits on Cancel and on Escape", async () => {
    const stored = goal("Read more", "ann", { milestones: [{ id: "m", title: "One book", done: false }] });
    const page = await openGoals(viewport, { members: FAMILY, goals: [stored] });
    const dialog = page.getByRole("dialog");
    for (const close of [
      () => dialog.getByRole("button", { name: "Cancel" }).click(),
      () => page.keyboard.press("Escape"),
    ]) {
      await card(page, "Read more").getByRole("button", { name: "Edit" }).click();
      await dialog.getByRole("textbox", { name: "Title" }).fill("Changed");
      await dialog.getByRole("button", { name: "Add milestone" }).click();
      await close();
      await dialog.waitFor({ state: "detached" });
    }
    expect(await goals(page)).toEqual([stored]);
    await page.context().close();
  });
});
