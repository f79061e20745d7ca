import { readFile } from "node:fs/promises";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

// Wednesday 12 March 2025, mid-morning in Los Angeles.
const TIMEZONE = "America/Los_Angeles";
const NOW = "2025-03-12T10:00:00-07:00";

const DELETE_QUESTION = "Delete this category? Transactions in it will be kept but uncategorised.";

interface StoredTransaction {
  id: string;
  date: string;
  type: string;
  amount: number;
  note: string;
  categoryId?: string;
  memberId?: string;
  recurring?: string;
  recurringFromId?: string;
}

interface StoredDoc {
  finances: {
    monthlyIncome: number;
    categories: { id: string; name: string; budgeted: number; color: string }[];
    transactions: StoredTransaction[];
  };
}

function tx(id: string, date: string, amount: number, fields: Partial<StoredTransaction> = {}): StoredTransaction {
  return { id, date, type: "expense", amount, note: "", ...fields };
}

const FAMILY = {
  members: [
    { id: "m1", name: "Ann", role: "parent", age: "", color: "#6366f1" },
    { id: "m2", name: "Bo", role: "kid", age: "", color: "#ec4899" },
  ],
  finances: {
    monthlyIncome: 0,
    categories: [
      { id: "c1", name: "Food", budgeted: 100, color: "#10b981" },
      { id: "c2", name: "Fun", budgeted: 50, color: "#ec4899" },
    ],
    transactions: [
      tx("t1", "2025-03-05", 100, { categoryId: "c1", memberId: "m1", note: "Groceries" }),
      tx("t2", "2025-03-05", 20, { categoryId: "c2", memberId: "removed" }),
      tx("t3", "2025-03-10", 300, { type: "income", note: 'Refund, "big"' }),
      tx("t4", "2024-03-15", 999, { categoryId: "c1", note: "Last year" }),
    ],
  },
};

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

/**
 * Opens Finances on a pinned clock. The document is put in place only once the clock is pinned,
 * so the recurring pass at start-up never runs on the real date.
 */
async function openAt(
  viewport: { width: number; height: number },
  doc?: object,
): Promise<{ context: BrowserContext; page: Page }> {
  const { context, page } = await app.open({ viewport, timezoneId: TIMEZONE });
  await page.clock.setFixedTime(NOW);
  if (doc) await putDocument(page, doc);
  await page.reload();
  await openFinances(page);
  return { context, page };
}

function putDocument(page: Page, doc: object): Promise<void> {
  return page.evaluate(({ key, text }) => localStorage.setItem(key, text), {
    key: STORAGE_KEY,
    text: JSON.stringify(doc),
  });
}

// The home dashboard's budget tile leads here at every window width.
async function openFinances(page: Page): Promise<void> {
  await page.getByRole("button", { name: /Budget this month/ }).click();
  await page.getByRole("heading", { level: 1, name: "Finances" }).waitFor();
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

function figure(page: Page, label: string) {
  return page.getByRole("region", { name: label, exact: true });
}

async function figureText(page: Page, label: string): Promise<string> {
  return (await figure(page, label).innerText()).replace(/\s+/g, " ").trim();
}

async function tableRows(page: Page): Promise<string[]> {
  const rows = page.getByRole("region", { name: "Transactions" }).getByRole("row");
  const texts = await rows.allInnerTexts();
  return texts.slice(1).map((t) => t.replace(/\s+/g, " ").trim());
}

function row(page: Page, text: string) {
  return page.getByRole("region", { name: "Transactions" }).getByRole("row").filter({ hasText: text });
}

function colorOf(locator: ReturnType<Page["locator"]>, property: "color" | "backgroundColor"): Promise<string> {
  return locator.evaluate((e, p) => getComputedStyle(e)[p], property);
}

describe.each(VIEWPORTS)("finances at $width × $height", (viewport) => {
  it("shows a new document's empty figures, and empty lists without categories or members", async () => {
    const { context, page } = await openAt(viewport);
    await page.getByText("Budget for March 2025").waitFor();
    expect(await figure(page, "Income (this month)").getByText("$0", { exact: true }).count()).toBe(1);
    expect(await figure(page, "Spent").innerText()).toContain("$0 budgeted");
    expect(await figure(page, "Net").innerText()).toContain("No budget set");
    const categories = page.getByRole("region", { name: "Categories" }).getByRole("listitem");
    expect(await categories.allInnerTexts()).toEqual(
      ["Housing", "Groceries", "Kids", "Transport", "Fun"].map((name) => `${name}\n$0 / $0`),
    );
    for (const bar of await page.getByTestId("category-bar").all()) {
      expect(await bar.getAttribute("style")).toContain("width: 0%");
    }
    await page.getByText("No transactions yet this month.").waitFor();

    await putDocument(page, { members: [], finances: { monthlyIncome: 0, categories: [], transactions: [] } });
    await page.reload();
    await openFinances(page);
    await page.getByText("No categories. Add one to start tracking.").waitFor();
    await page.getByRole("button", { name: "Transaction", exact: true }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("combobox", { name: "Category" }).locator("option").allInnerTexts()).toEqual([
      "Uncategorised",
    ]);
    expect(await dialog.getByRole("combobox", { name: "Person (optional)" }).locator("option").allInnerTexts()).toEqual(
      ["-"],
    );
    await dialog.getByRole("spinbutton", { name: "Amount" }).fill("7");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    const [added] = (await stored(page)).finances.transactions;
    expect(added).toEqual({ id: added?.id, date: "2025-03-12", type: "expense", amount: 7, note: "" });
    await context.close();
  });

  it("shows the month's figures and transactions newest first, with fallbacks", async () => {
    const { context, page } = await openAt(viewport, FAMILY);
    expect(await tableRows(page)).toEqual([
      'Mar 10, 2025 Refund, "big" Uncategorised - +$300',
      "Mar 5, 2025 Groceries Food Ann -$100",
      "Mar 5, 2025 - Fun - -$20",
    ]);
    expect(await figure(page, "Income (this month)").getByText("$300", { exact: true }).count()).toBe(1);
    expect(await figureText(page, "Spent")).toBe("SPENT $120 $150 budgeted");
    expect(await figureText(page, "Net")).toBe("NET $180 80% of budget used");
    expect(await colorOf(figure(page, "Net").getByText("$180"), "color")).toBe("rgb(5, 150, 105)");

    // Spending equal to the budget is not over it; one cent more is.
    const food = page.getByRole("region", { name: "Categories" }).getByRole("listitem").filter({ hasText: "Food" });
    expect(await colorOf(food.getByText("$100", { exact: true }), "color")).toBe("rgb(71, 85, 105)");
    expect(await colorOf(food.getByTestId("category-bar"), "backgroundColor")).toBe("rgb(16, 185, 129)");
    await row(page, "Groceries").hover();
    await row(page, "Groceries").getByRole("button", { name: "Edit" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("heading").innerText()).toBe("Transaction");
    await dialog.getByRole("spinbutton", { name: "Amount" }).fill("100.01");
    await dialog.getByRole("button", { name: "Save" }).click();
    await food.getByText("$100.01").waitFor();
    expect(await colorOf(food.getByText("$100.01"), "color")).toBe("rgb(225, 29, 72)");
    expect(await colorOf(food.getByTestId("category-bar"), "backgroundColor")).toBe("rgb(239, 68, 68)");
    expect(await food.getByTestId("category-bar").getAttribute("style")).toContain("width: 100%");

    // Spending above income turns the net figure red.
    await row(page, "Refund").hover();
    await row(page, "Refund").getByRole("button", { name: "Delete" }).click();
    await figure(page, "Net").getByText("$-120.01").waitFor();
    expect(await colorOf(figure(page, "Net").getByText("$-120.01"), "color")).toBe("rgb(225, 29, 72)");
    expect((await stored(page)).finances.transactions.map((t) => t.id)).toEqual(["t1", "t2", "t4"]);
    await context.close();
  });

  it("adds a transaction, keeps Save disabled until it is valid, and moves it out of the month", async () => {
    const { context, page } = await openAt(viewport, FAMILY);
    await page.getByRole("button", { name: "Transaction", exact: true }).click();
    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    const amount = dialog.getByRole("spinbutton", { name: "Amount" });
    const date = dialog.getByLabel("Date");
    expect(await dialog.getByRole("heading").innerText()).toBe("New transaction");
    expect(await amount.inputValue()).toBe("");
    expect(await date.inputValue()).toBe("2025-03-12");
    expect(await dialog.getByRole("button", { name: "Expense" }).getAttribute("aria-pressed")).toBe("true");
    expect(await dialog.getByRole("button", { name: "None" }).getAttribute("aria-pressed")).toBe("true");
    expect(await dialog.getByRole("combobox", { name: "Category" }).inputValue()).toBe("c1");
    expect(await dialog.getByRole("combobox", { name: "Person (optional)" }).inputValue()).toBe("m1");
    for (const text of ["0", "-5", ""]) {
      await amount.fill(text);
      expect(await save.isDisabled()).toBe(true);
    }
    await amount.fill("12.5");
    expect(await save.isDisabled()).toBe(false);
    await date.fill("");
    expect(await save.isDisabled()).toBe(true);
    await date.fill("2025-03-11");
    await dialog.getByRole("button", { name: "Income" }).click();
    await dialog.getByRole("combobox", { name: "Category" }).selectOption({ label: "Uncategorised" });
    await dialog.getByRole("combobox", { name: "Person (optional)" }).selectOption({ label: "Bo" });
    await dialog.getByRole("textbox", { name: "Note (optional)" }).fill("Pocket money");
    await dialog.getByRole("button", { name: "Weekly" }).click();
    await save.click();

    await row(page, "Pocket money").waitFor();
    expect(await row(page, "Pocket money").innerText()).toMatch(/^Mar 11, 2025\s*Recurs\s+Pocket money/i);
    const added = (await stored(page)).finances.transactions.at(-1);
    expect(added).toEqual({
      id: added?.id,
      date: "2025-03-11",
      type: "income",
      amount: 12.5,
      memberId: "m2",
      note: "Pocket money",
      recurring: "weekly",
    });

    // Back to no recurrence and into another month: gone from the table, kept in the document.
    await row(page, "Pocket money").hover();
    await row(page, "Pocket money").getByRole("button", { name: "Edit" }).click();
    await dialog.getByRole("button", { name: "None" }).click();
    await date.fill("2025-02-28");
    await save.click();
    await row(page, "Pocket money").waitFor({ state: "detached" });
    const moved = (await stored(page)).finances.transactions.at(-1);
    expect(moved).toEqual({
      id: added?.id,
      date: "2025-02-28",
      type: "income",
      amount: 12.5,
      memberId: "m2",
      note: "Pocket money",
    });
    await context.close();
  });

  it("stores the recurring monthly income at every change, an empty field as 0", async () => {
    const { context, page } = await openAt(viewport, FAMILY);
    const field = page.getByRole("spinbutton", { name: "Recurring monthly:" });
    await field.fill("500");
    await figure(page, "Income (this month)").getByText("$800", { exact: true }).waitFor();
    expect((await stored(page)).finances.monthlyIncome).toBe(500);
    await field.fill("");
    await figure(page, "Income (this month)").getByText("$300", { exact: true }).waitFor();
    expect((await stored(page)).finances.monthlyIncome).toBe(0);
    await context.close();
  });

  it("adds and edits a category, and deletes one only after confirming", async () => {
    const { context, page } = await openAt(viewport, FAMILY);
    await page.getByRole("button", { name: "Category", exact: true }).click();
    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    const name = dialog.getByRole("textbox", { name: "Name" });
    expect(await dialog.getByRole("heading").innerText()).toBe("New category");
    expect(await dialog.getByRole("spinbutton", { name: "Monthly budget" }).inputValue()).toBe("0");
    expect(await dialog.getByRole("button", { name: "#6366f1" }).getAttribute("aria-pressed")).toBe("true");
    expect(await save.isDisabled()).toBe(true);
    await name.fill("   ");
    expect(await save.isDisabled()).toBe(true);
    await name.fill(" Pets ");
    await dialog.getByRole("spinbutton", { name: "Monthly budget" }).fill("25.5");
    await dialog.getByRole("button", { name: "#8b5cf6" }).click();
    await save.click();
    const categories = page.getByRole("region", { name: "Categories" }).getByRole("listitem");
    await categories.filter({ hasText: "Pets" }).getByText("/ $25.5").waitFor();
    const pets = (await stored(page)).finances.categories.at(-1);
    expect(pets).toEqual({ id: pets?.id, name: " Pets ", budgeted: 25.5, color: "#8b5cf6" });

    await categories.filter({ hasText: "Pets" }).getByRole("button", { name: "Edit" }).click();
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit category");
    await name.fill("Pet care");
    await save.click();
    await categories.filter({ hasText: "Pet care" }).waitFor();
    expect((await stored(page)).finances.categories.map((c) => c.name)).toEqual(["Food", "Fun", "Pet care"]);

    const deleteFood = categories.filter({ hasText: "Food" }).getByRole("button", { name: "Delete" });
    await deleteFood.click();
    expect(await dialog.getByRole("heading").innerText()).toBe(DELETE_QUESTION);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect((await stored(page)).finances.categories.map((c) => c.id)).toEqual(["c1", "c2", pets?.id]);

    await deleteFood.click();
    await dialog.getByRole("button", { name: "OK" }).click();
    await categories.filter({ hasText: "Food" }).waitFor({ state: "detached" });
    expect(await row(page, "Groceries").innerText()).toContain("Uncategorised");
    const after = await stored(page);
    expect(after.finances.categories.map((c) => c.id)).toEqual(["c2", pets?.id]);
    expect(after.finances.transactions).toEqual(FAMILY.finances.transactions);
    await context.close();
  });

  it("downloads every transaction as CSV", async () => {
    const { context, page } = await openAt(viewport, FAMILY);
    // Records the type of the blob behind the download.
    await page.evaluate(() => {
      const create = URL.createObjectURL.bind(URL);
      URL.createObjectURL = (object: Blob | MediaSource) => {
        document.body.dataset.downloadType = object instanceof Blob ? object.type : "";
        return create(object);
      };
    });
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Export CSV" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe("kinloom-finances-2025-03-12.csv");
    expect(await readFile(await download.path(), "utf8")).toBe(
      [
        "date,type,amount,category,member,note",
        '2024-03-15,expense,999,Food,,"Last year"',
        '2025-03-05,expense,100,Food,Ann,"Groceries"',
        '2025-03-05,expense,20,Fun,,""',
        '2025-03-10,income,300,,,"Refund, ""big"""',
      ].join("\n"),
    );
    expect(await page.evaluate(() => document.body.dataset.downloadType)).toBe("text/csv");
    await context.close();
  });
});

describe("the recurring pass", () => {
  it("posts a due copy at start-up, and not again after a reload", async () => {
    const template = tx("tpl", "2025-02-07", 45, {
      categoryId: "c2",
      memberId: "m2",
      note: "Gym",
      recurring: "monthly",
    });
    const notYet = tx("later", "2025-01-20", 9, { note: "Later", recurring: "monthly" });
    const { context, page } = await openAt(VIEWPORTS[0] ?? { width: 1280, height: 800 }, {
      ...FAMILY,
      finances: { ...FAMILY.finances, transactions: [template, notYet] },
    });
    await row(page, "Gym").waitFor();
    expect(await tableRows(page)).toEqual(["Mar 7, 2025 Gym Fun Bo -$45"]);
    const posted = (await stored(page)).finances.transactions;
    expect(posted).toEqual(
      [
        template,
        notYet,
        { ...template, id: posted[2]?.id, date: "2025-03-07", recurring: undefined, recurringFromId: "tpl" },
      ].map((t) => JSON.parse(JSON.stringify(t))),
    );

    await page.reload();
    await openFinances(page);
    expect((await stored(page)).finances.transactions).toEqual(posted);
    expect(await tableRows(page)).toEqual(["Mar 7, 2025 Gym Fun Bo -$45"]);
    await context.close();
  });
});
