// Run under more than one TZ by `npm test`: clocks are built from local parts, so every
// expectation here holds in every time zone.
import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { BudgetCategory, FamilyState, Transaction } from "../state/types";
import {
  budgetUsedPercent,
  canSaveTransaction,
  categoryRows,
  deleteCategory,
  deleteTransaction,
  monthFigures,
  monthTransactions,
  newTransaction,
  numberFromField,
  saveCategory,
  saveTransaction,
  setMonthlyIncome,
  withOptional,
} from "./budget";

function tx(id: string, date: string, amount: number, fields: Partial<Transaction> = {}): Transaction {
  return { id, date, type: "expense", amount, note: "", ...fields };
}

function category(id: string, budgeted: number): BudgetCategory {
  return { id, name: id, budgeted, color: "#6366f1" };
}

function docWith(transactions: Transaction[], categories: BudgetCategory[] = [], monthlyIncome = 0): FamilyState {
  return { ...defaultFamilyState(), finances: { monthlyIncome, categories, transactions } };
}

const MARCH_12 = new Date(2025, 2, 12, 9, 0);

describe("month figures", () => {
  const doc = docWith(
    [
      tx("first", "2025-03-01", 10, { categoryId: "food" }),
      tx("last-year", "2024-03-15", 500, { categoryId: "food" }),
      tx("pay", "2025-03-10", 300, { type: "income" }),
      tx("gone", "2025-03-31", 5, { categoryId: "deleted" }),
      tx("none", "2025-03-20", 2.5),
      tx("april", "2025-04-01", 1000, { type: "income" }),
    ],
    [category("food", 100)],
    500,
  );

  it.each([
    ["on the 1st just after midnight", new Date(2025, 2, 1, 0, 5)],
    ["mid-month", MARCH_12],
    ["on the last day late in the evening", new Date(2025, 2, 31, 23, 55)],
  ])("counts this month only, in cents, %s", (_, now) => {
    expect(monthFigures(doc, now)).toEqual({ income: 80000, spending: 1750, budget: 10000, net: 78250, used: 18 });
    expect(categoryRows(doc, now).map((r) => r.spent)).toEqual([1000]);
  });

  it("lists the month newest first, equal dates in list order", () => {
    const listed = docWith([
      tx("a", "2025-03-05", 1),
      tx("b", "2025-03-20", 1),
      tx("c", "2025-03-05", 1),
      tx("d", "2025-02-28", 1),
      tx("e", "2025-03-20", 1),
    ]);
    expect(monthTransactions(listed, MARCH_12).map((t) => t.id)).toEqual(["b", "e", "a", "c"]);
  });
});

describe("exact cents", () => {
  const cents = (n: number, amount: number) => Array.from({ length: n }, () => amount);
  it.each<[string, number[], number[], number, Partial<ReturnType<typeof monthFigures>>, boolean]>([
    ["$10.01 + $12.23 against $22.24", [10.01, 12.23], [], 22.24, { spending: 2224, used: 100 }, false],
    ["one cent more than $22.24", [10.01, 12.24], [], 22.24, { spending: 2225, used: 100 }, true],
    ["a hundred dimes against $10", cents(100, 0.1), [], 10, { spending: 1000, used: 100 }, false],
    ["a thousand pennies and one more against $10", cents(1001, 0.01), [], 10, { spending: 1001 }, true],
    ["$57.50 of $100", [57.5], [], 100, { used: 58 }, false],
    ["$0.10 + $0.20 spent of $0.30 earned", [0.1, 0.2], [0.3], 0, { net: 0, used: null }, false],
    ["$0.70 earned, $0.10 + $0.20 + $0.40 spent", [0.1, 0.2, 0.4], [0.7], 1, { net: 0, used: 70 }, false],
    ["a net below zero", [19.99, 0.02], [20], 0, { net: -1 }, false],
    ["text and missing amounts", ["7.50", undefined, "x"] as unknown as number[], [], 0, { spending: 750 }, false],
  ])("%s", (_, expenses, incomes, budgeted, figures, over) => {
    const doc = docWith(
      [
        ...expenses.map((amount, i) => tx(`e${i}`, "2025-03-05", amount, { categoryId: "c" })),
        ...incomes.map((amount, i) => tx(`i${i}`, "2025-03-06", amount, { type: "income" })),
      ],
      [category("c", budgeted)],
    );
    expect(monthFigures(doc, MARCH_12)).toMatchObject(figures);
    expect(categoryRows(doc, MARCH_12)[0]?.over).toBe(over);
  });
});

describe("budgetUsedPercent", () => {
  it.each([
    [0, 0, null],
    [5000, 0, null],
    [0, 10000, 0],
    [15000, 10000, 100],
    [10000, 10000, 100],
    [5750, 10000, 58],
    [5749, 10000, 57],
    [1250, 10000, 13],
    [1240, 10000, 12],
    [100, 300, 33],
    [200, 300, 67],
  ])("spent %d of %d cents → %j", (spent, total, expected) => {
    expect(budgetUsedPercent(spent, total)).toBe(expected);
  });

  it("rounds every exact half up, for budgets of $1 to $1,000 and spending in 50-cent steps", () => {
    const wrong: string[] = [];
    for (let budget = 100; budget <= 100_000; budget += 100) {
      for (let spent = 50; spent < budget; spent += 50) {
        // spent ÷ budget × 100 is k + ½ exactly when 200 × spent is an odd multiple of the budget.
        const twice = (200 * spent) / budget;
        if (!Number.isInteger(twice) || twice % 2 === 0) continue;
        const shown = budgetUsedPercent(spent, budget);
        if (shown !== (twice + 1) / 2) wrong.push(`${spent} of ${budget}: ${shown}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});

describe("categoryRows", () => {
  it.each([
    ["under budget", 40, 100, { over: false, bar: 40 }],
    ["equal to the budget", 100, 100, { over: false, bar: 100 }],
    ["one cent over", 100.01, 100, { over: true, bar: 100 }],
    ["an eighth, not rounded", 1, 8, { over: false, bar: 12.5 }],
    ["without a budget", 50, 0, { over: false, bar: 0 }],
  ])("%s", (_, spent, budgeted, expected) => {
    const doc = docWith([tx("t", "2025-03-12", spent, { categoryId: "c" })], [category("c", budgeted)]);
    const [row] = categoryRows(doc, MARCH_12);
    expect({ over: row?.over, bar: row?.bar }).toEqual(expected);
  });

  it("files only expenses by category id", () => {
    const doc = docWith(
      [tx("e", "2025-03-02", 30, { categoryId: "c" }), tx("i", "2025-03-02", 70, { type: "income", categoryId: "c" })],
      [category("c", 50)],
    );
    expect(categoryRows(doc, MARCH_12)[0]?.spent).toBe(3000);
  });
});

describe("edits", () => {
  it("proposes today, the first category and the first member, leaving out what does not exist", () => {
    const empty = { ...docWith([]), finances: { monthlyIncome: 0, categories: [], transactions: [] } };
    expect(newTransaction(empty, "n", "2025-03-31")).toEqual({
      id: "n",
      date: "2025-03-31",
      type: "expense",
      amount: 0,
      note: "",
    });
    const full = {
      ...docWith([], [category("c1", 0), category("c2", 0)]),
      members: [{ id: "m1", name: "Ann", role: "parent" as const, age: "", color: "#6366f1" }],
    };
    expect(newTransaction(full, "n", "2025-03-31")).toMatchObject({ categoryId: "c1", memberId: "m1" });
  });

  it.each([
    [12.5, "2025-03-01", true],
    [0.01, "2025-03-01", true],
    [0, "2025-03-01", false],
    [0.004, "2025-03-01", false],
    [-5, "2025-03-01", false],
    [12, "", false],
  ])("amount %d on %j can be saved: %j", (amount, date, expected) => {
    expect(canSaveTransaction(tx("t", date, amount))).toBe(expected);
  });

  it("reads a number field, an empty one as 0", () => {
    expect(["", "  ", "500", "12.5", "0"].map(numberFromField)).toEqual([0, 0, 500, 12.5, 0]);
  });

  it("saves in place by id or appends, and deletes without touching other records", () => {
    const doc = docWith([tx("a", "2025-03-01", 1, { categoryId: "c" }), tx("b", "2025-03-02", 2)], [category("c", 5)]);
    const edited = saveTransaction(doc, tx("a", "2025-04-01", 9));
    expect(edited.finances.transactions.map((t) => [t.id, t.amount])).toEqual([
      ["a", 9],
      ["b", 2],
    ]);
    expect(saveTransaction(doc, tx("z", "2025-03-03", 3)).finances.transactions.map((t) => t.id)).toEqual([
      "a",
      "b",
      "z",
    ]);
    const withoutCategory = deleteCategory(doc, "c");
    expect(withoutCategory.finances.categories).toEqual([]);
    expect(withoutCategory.finances.transactions).toBe(doc.finances.transactions);
    expect(saveCategory(doc, category("n", 0)).finances.categories.map((c) => c.id)).toEqual(["c", "n"]);
    expect(deleteTransaction(doc, "b").finances.transactions.map((t) => t.id)).toEqual(["a"]);
    expect(deleteTransaction(doc, "missing")).toBe(doc);
    expect(deleteCategory(doc, "missing")).toBe(doc);
    expect(setMonthlyIncome(doc, 0)).toBe(doc);
    expect(setMonthlyIncome(doc, 500).finances.monthlyIncome).toBe(500);
  });

  it("removes an optional field for the empty choice instead of storing empty text", () => {
    const t = tx("t", "2025-03-01", 1, { categoryId: "c" });
    expect(withOptional(t, "categoryId", "")).not.toHaveProperty("categoryId");
    expect(withOptional(t, "categoryId", "d").categoryId).toBe("d");
    expect(withOptional(t, "recurring", "weekly").recurring).toBe("weekly");
  });
});
