import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, firstScreen, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredEducation {
  subjects: { id: string; kidId: string; name: string; color: string }[];
  homework: { id: string; kidId: string; subjectId: string; title: string; dueDate: string; done: boolean }[];
  grades: { id: string; kidId: string; subjectId: string; score: number; max: number; label: string; date: string }[];
  reading: { id: string; kidId: string; title: string; author: string; status: string; progress: number }[];
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

// Wednesday 12 March 2025, mid-morning in Los Angeles.
const TIMEZONE = "America/Los_Angeles";
const NOW = "2025-03-12T10:00:00-07:00";
const ROSE_600 = "rgb(225, 29, 72)";

function person(id: string, name: string, role: string, age = "") {
  return { id, name, role, age, color: "#ec4899" };
}

const FAMILY = [person("mum", "Mum", "parent"), person("maya", "Maya", "kid", "8"), person("leo", "Leo", "kid")];

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openEducation(viewport: { width: number; height: number }, doc: object): Promise<Page> {
  const { page } = await app.open({ viewport, timezoneId: TIMEZONE, storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
  await page.clock.setFixedTime(NOW);
  await page.reload();
  await firstScreen(page);
  const sidebar = page.getByRole("navigation", { name: "Sections", exact: true });
  if (await sidebar.isVisible()) {
    await sidebar.getByRole("button", { name: "Education" }).click();
  } else {
    await page.getByRole("navigation", { name: "Main sections" }).getByRole("button", { name: "More" }).click();
    await page.getByRole("dialog", { name: "More sections" }).getByRole("button", { name: "Education" }).click();
  }
  await page.getByRole("heading", { level: 1, name: "Education" }).waitFor();
  return page;
}

async function education(page: Page): Promise<StoredEducation> {
  return ((await storedDocument(page)) as { education: StoredEducation }).education;
}

function panelButton(page: Page, name: string): Locator {
  return page.getByRole("tabpanel").getByRole("button", { name, exact: true });
}

function subtitle(page: Page): Promise<string> {
  return page.locator("h1 + p").innerText();
}

/** The subject cards' names with their figures line. */
async function subjectCards(page: Page): Promise<string[][]> {
  const cards = await page.getByRole("tabpanel").getByRole("listitem").all();
  return Promise.all(cards.map(async (card) => (await card.locator("p").allInnerTexts()).map((t) => t.trim())));
}

async function tableRows(page: Page): Promise<string[][]> {
  const rows = await page.getByRole("tabpanel").locator("tbody tr").all();
  return Promise.all(
    rows.map(async (row) => (await row.locator("td").allInnerTexts()).slice(0, 4).map((t) => t.trim())),
  );
}

describe.each(VIEWPORTS)("education at $width × $height", (viewport) => {
  it("asks for a kid when the family has only parents", async () => {
    const page = await openEducation(viewport, { members: [person("mum", "Mum", "parent")] });
    expect(await subtitle(page)).toBe("Track kids' subjects, homework, grades and reading.");
    await page.getByText("No kids in the family yet").waitFor();
    expect(await page.getByText('Add a member with role "kid" to start tracking their education.').isVisible()).toBe(
      true,
    );
    expect(await page.getByRole("tab").count()).toBe(0);
    expect(await page.getByRole("group", { name: "Kids" }).count()).toBe(0);
    await page.context().close();
  });

  it("adds a subject, homework, grades and a book for the chosen kid", async () => {
    const page = await openEducation(viewport, { members: FAMILY });
    expect(await subtitle(page)).toBe("Tracking Maya");
    const chips = page.getByRole("group", { name: "Kids" }).getByRole("button");
    expect((await chips.allInnerTexts()).map((t) => t.split("\n").at(-1))).toEqual(["Maya • 8", "Leo"]);
    expect(await chips.first().getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByRole("tab").allInnerTexts()).toEqual(["Subjects", "Homework", "Grades", "Reading"]);
    expect(await page.getByRole("tab", { name: "Subjects" }).getAttribute("aria-selected")).toBe("true");
    await page.getByText("No subjects yet").waitFor();
    expect(await page.getByText('Add a subject like "Math", "Reading" or "Science".').isVisible()).toBe(true);

    // Homework and grades need a subject first.
    for (const [tab, body] of [
      ["Homework", "Homework is grouped by subject."],
      ["Grades", "Grades are recorded per subject."],
    ] as const) {
      await page.getByRole("tab", { name: tab }).click();
      await page.getByText(body).waitFor();
      expect(await page.getByText("Add a subject first").isVisible()).toBe(true);
      expect(await panelButton(page, tab === "Grades" ? "Grade" : "Homework").isDisabled()).toBe(true);
    }

    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    await page.getByRole("tab", { name: "Subjects" }).click();
    await panelButton(page, "Subject").click();
    expect(await dialog.getByRole("heading").innerText()).toBe("New subject");
    expect(await dialog.getByRole("button", { name: "#6366f1" }).getAttribute("aria-pressed")).toBe("true");
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByPlaceholder("Math, Reading, Science…").fill(" Math ");
    await dialog.getByRole("button", { name: "#10b981" }).click();
    await save.click();
    expect(await subjectCards(page)).toEqual([["Math", "No grades yet • 0 open tasks"]]);
    const [math] = (await education(page)).subjects;
    expect(math).toEqual({ id: math?.id, kidId: "maya", name: " Math ", color: "#10b981" });

    // Homework due yesterday is overdue until ticked; undated homework lists first.
    await page.getByRole("tab", { name: "Homework" }).click();
    await page.getByText("No homework", { exact: true }).waitFor();
    for (const [title, due] of [
      ["Chapter 5 problems", "2025-03-11"],
      ["Spelling list", ""],
    ] as const) {
      await panelButton(page, "Homework").click();
      expect(await dialog.getByRole("heading").innerText()).toBe("New homework");
      expect(await dialog.getByRole("combobox", { name: "Subject" }).inputValue()).toBe(math?.id);
      await dialog.getByPlaceholder("e.g. Chapter 5 problems").fill(title);
      if (due) await dialog.getByLabel("Due date").fill(due);
      await save.click();
      await dialog.waitFor({ state: "detached" });
    }
    const rows = page.getByRole("tabpanel").getByRole("listitem");
    expect((await rows.allInnerTexts()).map((t) => t.split("\n")[0])).toEqual(["Spelling list", "Chapter 5 problems"]);
    const dueText = page.getByText("Due Mar 11, 2025");
    expect(await dueText.evaluate((e) => getComputedStyle(e).color)).toBe(ROSE_600);
    await page.getByRole("button", { name: "Chapter 5 problems" }).click();
    await expect.poll(() => dueText.evaluate((e) => getComputedStyle(e).color)).not.toBe(ROSE_600);
    expect((await education(page)).homework.map((h) => [h.title, h.dueDate, h.done])).toEqual([
      ["Chapter 5 problems", "2025-03-11", true],
      ["Spelling list", "", false],
    ]);

    // Two grades, one without a label; the table lists the latest first.
    await page.getByRole("tab", { name: "Grades" }).click();
    await page.getByText("No grades yet").waitFor();
    for (const [label, score, max, date] of [
      ["Test 1", "42", "50", "2025-03-01"],
      ["", "90", "", "2025-03-05"],
    ] as const) {
      await panelButton(page, "Grade").click();
      expect(await dialog.getByRole("heading").innerText()).toBe("Record grade");
      expect(await dialog.getByLabel("Date").inputValue()).toBe("2025-03-12");
      await dialog.getByRole("textbox", { name: "Label" }).fill(label);
      await dialog.getByRole("spinbutton", { name: "Score" }).fill(score);
      if (max) await dialog.getByRole("spinbutton", { name: "Out of" }).fill(max);
      await dialog.getByLabel("Date").fill(date);
      await save.click();
      await dialog.waitFor({ state: "detached" });
    }
    expect(await tableRows(page)).toEqual([
      ["Mar 5, 2025", "Math", "—", "90 / 100 (90%)"],
      ["Mar 1, 2025", "Math", "Test 1", "42 / 50 (84%)"],
    ]);
    expect((await education(page)).grades.map((g) => [g.score, g.max, g.label])).toEqual([
      [42, 50, "Test 1"],
      [90, 100, ""],
    ]);

    await page.getByRole("tab", { name: "Subjects" }).click();
    expect(await subjectCards(page)).toEqual([["Math", "Avg 87% • 1 open task"]]);

    // A book read to 40 %, then done (no bar), then reading again at 40 %.
    await page.getByRole("tab", { name: "Reading" }).click();
    await page.getByText("No books yet").waitFor();
    await panelButton(page, "Book").click();
    expect(await dialog.getByRole("heading").innerText()).toBe("Add book");
    expect(await dialog.getByRole("button", { name: "reading" }).getAttribute("aria-pressed")).toBe("true");
    await dialog.getByRole("textbox", { name: "Title" }).fill("Matilda");
    await dialog.getByRole("slider").fill("40");
    expect(await dialog.getByText("Progress (40%)").isVisible()).toBe(true);
    await save.click();
    const book = page.getByRole("tabpanel").getByRole("listitem");
    expect(await book.getByText("Unknown • reading").isVisible()).toBe(true);
    expect(await book.getByText("40% read").isVisible()).toBe(true);

    for (const [status, bar] of [
      ["done", 0],
      ["reading", 1],
    ] as const) {
      await book.getByRole("button", { name: "Edit" }).click();
      expect(await dialog.getByRole("heading").innerText()).toBe("Edit book");
      await dialog.getByRole("button", { name: status, exact: true }).click();
      await save.click();
      await dialog.waitFor({ state: "detached" });
      expect(await book.getByRole("progressbar").count()).toBe(bar);
    }
    expect(await book.getByText("40% read").isVisible()).toBe(true);
    expect((await education(page)).reading.map((b) => [b.kidId, b.title, b.status, b.progress])).toEqual([
      ["maya", "Matilda", "reading", 40],
    ]);

    // The other kid has none of it.
    await page.getByRole("button", { name: "Leo" }).click();
    expect(await subtitle(page)).toBe("Tracking Leo");
    await page.getByText("No books yet").waitFor();
    await page.getByRole("tab", { name: "Subjects" }).click();
    await page.getByText("No subjects yet").waitFor();
    await page.context().close();
  });

  it("keeps a deleted subject's homework and grades, with their fallbacks", async () => {
    const page = await openEducation(viewport, {
      members: FAMILY,
      education: {
        subjects: [{ id: "math", kidId: "maya", name: "Math", color: "#6366f1" }],
        homework: [{ id: "h", kidId: "maya", subjectId: "math", title: "Fractions", dueDate: "", done: false }],
        grades: [{ id: "g", kidId: "maya", subjectId: "math", score: 7, max: 10, label: "", date: "2025-03-01" }],
        reading: [],
      },
    });
    await page.getByRole("tabpanel").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No subjects yet").waitFor();

    await page.getByRole("tab", { name: "Homework" }).click();
    await page.getByText("Add a subject first").waitFor();
    expect(await panelButton(page, "Homework").isDisabled()).toBe(true);
    await page.getByRole("tab", { name: "Grades" }).click();
    await page.getByText("Add a subject first").waitFor();
    expect(await panelButton(page, "Grade").isDisabled()).toBe(true);

    // A new subject does not take the records over.
    await page.getByRole("tab", { name: "Subjects" }).click();
    await panelButton(page, "Subject").click();
    await page.getByRole("dialog").getByRole("textbox", { name: "Subject" }).fill("Maths");
    await page.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    expect(await subjectCards(page)).toEqual([["Maths", "No grades yet • 0 open tasks"]]);

    await page.getByRole("tab", { name: "Homework" }).click();
    expect((await page.getByRole("tabpanel").getByRole("listitem").innerText()).trim()).toBe("Fractions");
    await page.getByRole("tab", { name: "Grades" }).click();
    expect(await tableRows(page)).toEqual([["Mar 1, 2025", "—", "—", "7 / 10 (70%)"]]);
    await page.getByRole("tabpanel").getByRole("button", { name: "Edit" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("heading").innerText()).toBe("Record grade");
    // The deleted subject is no choice, and the list does not pretend another one is chosen.
    expect(await dialog.getByRole("combobox", { name: "Subject" }).inputValue()).toBe("");
    await dialog.getByRole("spinbutton", { name: "Out of" }).fill("");
    expect(await dialog.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await dialog.getByRole("spinbutton", { name: "Out of" }).fill("20");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });

    const stored = await education(page);
    expect(stored.homework.map((h) => h.subjectId)).toEqual(["math"]);
    expect(stored.grades.map((g) => [g.subjectId, g.score, g.max])).toEqual([["math", 7, 20]]);
    await page.context().close();
  });
});
