// The month's budget figures and the edits of categories, transactions and the fixed income.
// Figures are pure functions of the document and a clock reading passed in, so the Finances
// screen and the home dashboard agree on "this month" and can be tested at any date and zone.

import { toDateText } from "../state/dates";
import { removeById, upsertById } from "../state/lists";
import { sumCents, toCents, wholePercent } from "../state/money";
import type { BudgetCategory, FamilyState, Finances, Transaction } from "../state/types";

/** Stored numbers may arrive as text or be missing in documents written elsewhere; those read as 0. */
export function readNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

/** "2025-03-" for any moment in March 2025 by the local clock. */
function monthPrefix(now: Date): string {
  return toDateText(now).slice(0, -2);
}

/** The year and month written in the date decide; the date is never read through a time zone. */
export function isInMonth(transaction: Transaction, now: Date): boolean {
  return typeof transaction.date === "string" && transaction.date.startsWith(monthPrefix(now));
}

/** The month's transactions, the later date first; equal dates keep list order. */
export function monthTransactions(doc: FamilyState, now: Date): Transaction[] {
  return doc.finances.transactions
    .filter((t) => isInMonth(t, now))
    .toSorted((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

function monthOfType(doc: FamilyState, now: Date, type: Transaction["type"]): Transaction[] {
  return doc.finances.transactions.filter((t) => t.type === type && isInMonth(t, now));
}

function amountsInCents(transactions: readonly Transaction[]): number {
  return sumCents(transactions.map((t) => t.amount));
}

/** The month's figures in whole cents, so that sums and comparisons are exact. */
export interface MonthFigures {
  /** The fixed monthly income plus the month's income transactions. */
  income: number;
  /** The month's expenses, whatever their category (none, or one since deleted, included). */
  spending: number;
  /** Every category's budget. */
  budget: number;
  net: number;
  /** Whole percent of the budget spent, halves up, never above 100; null without a budget. */
  used: number | null;
}

export function monthFigures(doc: FamilyState, now: Date): MonthFigures {
  const income = toCents(doc.finances.monthlyIncome) + amountsInCents(monthOfType(doc, now, "income"));
  const spending = amountsInCents(monthOfType(doc, now, "expense"));
  const budget = sumCents(doc.finances.categories.map((c) => c.budgeted));
  return { income, spending, budget, net: income - spending, used: budgetUsedPercent(spending, budget) };
}

/** Whole percent of the total budget spent, halves up, never above 100; null without a budget. Both in cents. */
export function budgetUsedPercent(spending: number, totalBudget: number): number | null {
  if (!(totalBudget > 0)) return null;
  return Math.min(100, wholePercent(spending, totalBudget));
}

export interface CategoryRow {
  category: BudgetCategory;
  /** In cents. */
  spent: number;
  /** Strictly above a budget that is above 0; spending equal to the budget is not over. */
  over: boolean;
  /** 0 to 100, not rounded; 0 without a budget. */
  bar: number;
}

/** One row per category in list order, with the month's expenses filed under it. */
export function categoryRows(doc: FamilyState, now: Date): CategoryRow[] {
  const expenses = monthOfType(doc, now, "expense");
  return doc.finances.categories.map((category) => {
    const spent = amountsInCents(expenses.filter((t) => t.categoryId === category.id));
    const budgeted = toCents(category.budgeted);
    return {
      category,
      spent,
      over: budgeted > 0 && spent > budgeted,
      bar: budgeted > 0 ? Math.min(100, (spent * 100) / budgeted) : 0,
    };
  });
}

function withFinances(doc: FamilyState, change: Partial<Finances>): FamilyState {
  return { ...doc, finances: { ...doc.finances, ...change } };
}

/**
 * The number typed in a number field: an empty field (which is also what a browser reports for
 * text it cannot read as a number) stores 0.
 */
export function numberFromField(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : readNumber(trimmed);
}

export function setMonthlyIncome(doc: FamilyState, value: number): FamilyState {
  if (doc.finances.monthlyIncome === value) return doc;
  return withFinances(doc, { monthlyIncome: value });
}

export function newCategory(id: string): BudgetCategory {
  return { id, name: "", budgeted: 0, color: "#6366f1" };
}

export function canSaveCategory(category: BudgetCategory): boolean {
  return category.name.trim() !== "";
}

export function saveCategory(doc: FamilyState, category: BudgetCategory): FamilyState {
  return withFinances(doc, { categories: upsertById(doc.finances.categories, category) });
}

/** Transactions keep their category id; they show as uncategorised from then on. */
export function deleteCategory(doc: FamilyState, id: string): FamilyState {
  const categories = removeById(doc.finances.categories, id);
  return categories === doc.finances.categories ? doc : withFinances(doc, { categories });
}

/** Today's date, the first category and the first member, when there are any. */
export function newTransaction(doc: FamilyState, id: string, today: string): Transaction {
  const categoryId = doc.finances.categories[0]?.id;
  const memberId = doc.members[0]?.id;
  return {
    id,
    date: today,
    type: "expense",
    amount: 0,
    ...(categoryId === undefined ? {} : { categoryId }),
    ...(memberId === undefined ? {} : { memberId }),
    note: "",
  };
}

export function canSaveTransaction(transaction: Transaction): boolean {
  return toCents(transaction.amount) > 0 && transaction.date !== "";
}

export function saveTransaction(doc: FamilyState, transaction: Transaction): FamilyState {
  return withFinances(doc, { transactions: upsertById(doc.finances.transactions, transaction) });
}

export function deleteTransaction(doc: FamilyState, id: string): FamilyState {
  const transactions = removeById(doc.finances.transactions, id);
  return transactions === doc.finances.transactions ? doc : withFinances(doc, { transactions });
}

/** Sets an optional field, or removes it for the empty choice: it is never stored as "". */
export function withOptional<T extends object, K extends keyof T>(record: T, key: K, value: T[K] | ""): T {
  if (value !== "" && value !== undefined) return { ...record, [key]: value };
  const { [key]: _removed, ...rest } = record;
  return rest as T;
}
