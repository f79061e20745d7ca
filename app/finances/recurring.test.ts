// Run under more than one TZ by `npm test`: "today" is built from local parts, so every
// expectation holds in every zone.
import { describe, expect, it } from "vitest";
import { localDate } from "../state/dates";
import { defaultFamilyState } from "../state/defaults";
import type { FamilyState, Transaction } from "../state/types";
import { postRecurringTransactions } from "./recurring";

function template(recurring: string, date: string, extra: Partial<Transaction> = {}): Transaction {
  return {
    id: "tpl",
    date,
    type: "expense",
    amount: 40,
    categoryId: "c1",
    memberId: "m1",
    note: "Rent",
    recurring: recurring as Transaction["recurring"],
    ...extra,
  };
}

function docWith(transactions: Transaction[]): FamilyState {
  return { ...defaultFamilyState(), finances: { monthlyIncome: 0, categories: [], transactions } };
}

/** Local noon of a calendar day, so the test reads the same day in every zone. */
function day(text: string): Date {
  const [y, m, d] = text.split("-").map(Number) as [number, number, number];
  return localDate(y, m - 1, d, 12, 0);
}

let counter = 0;
const ids = () => `copy${++counter}`;

/** The dates of the copies one pass posts. */
function posted(transactions: Transaction[], today: string): string[] {
  const before = docWith(transactions);
  const after = postRecurringTransactions(before, day(today), ids);
  return after.finances.transactions.slice(transactions.length).map((t) => t.date);
}

describe("postRecurringTransactions", () => {
  it.each([
    // Monthly: the day is clamped to the month.
    ["monthly 31 Jan, end of a common February", "monthly", "2025-01-31", "2025-02-28", ["2025-02-28"]],
    ["monthly 31 Jan, end of a leap February", "monthly", "2024-01-31", "2024-02-29", ["2024-02-29"]],
    ["monthly 31 Jan, on 27 February", "monthly", "2025-01-31", "2025-02-27", []],
    ["monthly 31 Jan, end of March", "monthly", "2025-01-31", "2025-03-31", ["2025-03-31"]],
    ["monthly 31 Jan, end of April", "monthly", "2025-01-31", "2025-04-30", ["2025-04-30"]],
    ["monthly the 20th, on the 10th", "monthly", "2025-01-20", "2025-03-10", []],
    ["monthly the 20th, on the 20th", "monthly", "2025-01-20", "2025-03-20", ["2025-03-20"]],
    ["monthly the 20th, on the 28th", "monthly", "2025-01-20", "2025-03-28", ["2025-03-20"]],
    ["monthly, saved today", "monthly", "2025-03-12", "2025-03-12", []],
    ["monthly, saved earlier this month", "monthly", "2025-03-02", "2025-03-31", []],
    ["monthly, first pass in the next cycle", "monthly", "2025-03-12", "2025-04-12", ["2025-04-12"]],
    ["monthly, three months away: this cycle only", "monthly", "2024-12-05", "2025-03-30", ["2025-03-05"]],
    ["monthly, dated next month: this month's day has come", "monthly", "2025-04-10", "2025-03-15", ["2025-03-10"]],
    // Yearly: the day is not clamped, 29 February runs over into March.
    ["yearly 29 Feb, 28 February of a common year", "yearly", "2024-02-29", "2025-02-28", []],
    ["yearly 29 Feb, 1 March of a common year", "yearly", "2024-02-29", "2025-03-01", ["2025-03-01"]],
    ["yearly 29 Feb, in a leap year", "yearly", "2024-02-29", "2028-02-29", ["2028-02-29"]],
    ["yearly, before this year's date", "yearly", "2023-06-15", "2025-06-14", []],
    ["yearly, after this year's date", "yearly", "2023-06-15", "2025-12-31", ["2025-06-15"]],
    ["yearly, saved this year", "yearly", "2025-01-02", "2025-12-31", []],
    // Weekly: the Sunday-to-Saturday week that holds today. 2025-03-08 is a Saturday.
    ["weekly Saturday, on a Friday", "weekly", "2025-03-01", "2025-03-14", []],
    ["weekly Saturday, on the Saturday", "weekly", "2025-03-01", "2025-03-15", ["2025-03-15"]],
    ["weekly Sunday, on the Sunday", "weekly", "2025-03-02", "2025-03-09", ["2025-03-09"]],
    ["weekly Sunday, on the Wednesday", "weekly", "2025-03-02", "2025-03-12", ["2025-03-09"]],
    ["weekly Sunday, on the Saturday", "weekly", "2025-03-02", "2025-03-15", ["2025-03-09"]],
    ["weekly Wednesday, across a month end", "weekly", "2025-03-05", "2025-04-03", ["2025-04-02"]],
    ["weekly Sunday, across a year end", "weekly", "2024-12-01", "2025-01-02", ["2024-12-29"]],
    ["weekly, saved this week", "weekly", "2025-03-10", "2025-03-14", []],
    // Years below 100 as written.
    ["monthly 31 Jan, end of February in the year 50", "monthly", "0050-01-31", "0050-02-28", ["0050-02-28"]],
    ["yearly 29 Feb 96, 1 March 97", "yearly", "0096-02-29", "0097-03-01", ["0097-03-01"]],
    // Anything else posts nothing.
    ["daily (unknown)", "daily", "2025-01-01", "2025-03-12", []],
    ["empty text (unknown)", "", "2025-01-01", "2025-03-12", []],
  ])("%s", (_, recurring, date, today, expected) => {
    expect(posted([template(recurring, date)], today)).toEqual(expected);
  });

  it("copies every field of the template but id, date and recurring, and appends in template order", () => {
    const rent = template("monthly", "2025-01-05", { id: "rent", extra: "kept" } as Partial<Transaction>);
    const plain: Transaction = { id: "plain", date: "2025-03-01", type: "income", amount: 5, note: "" };
    const pay = template("weekly", "2025-03-03", { id: "pay", type: "income", amount: 900, note: "", memberId: "m2" });
    const before = docWith([rent, plain, pay]);
    const after = postRecurringTransactions(before, day("2025-03-12"), ids);
    const [copyRent, copyPay] = after.finances.transactions.slice(3);
    expect(after.finances.transactions.slice(0, 3)).toEqual([rent, plain, pay]);
    expect(copyRent).toEqual({
      id: expect.stringMatching(/^copy/),
      date: "2025-03-05",
      type: "expense",
      amount: 40,
      categoryId: "c1",
      memberId: "m1",
      note: "Rent",
      extra: "kept",
      recurringFromId: "rent",
    });
    expect(copyPay).toMatchObject({ date: "2025-03-10", type: "income", amount: 900, recurringFromId: "pay" });
    expect(copyPay).not.toHaveProperty("recurring");
    expect(copyPay?.id).not.toBe(copyRent?.id);
    expect(before.finances.transactions).toHaveLength(3);
  });

  it("returns the very same document when nothing is due, and posts nothing on a second pass", () => {
    const quiet = docWith([template("monthly", "2025-03-20")]);
    expect(postRecurringTransactions(quiet, day("2025-03-12"), ids)).toBe(quiet);

    const first = postRecurringTransactions(docWith([template("monthly", "2025-01-05")]), day("2025-03-12"), ids);
    expect(first.finances.transactions).toHaveLength(2);
    expect(postRecurringTransactions(first, day("2025-03-31"), ids)).toBe(first);
  });

  it("posts a cycle again when its copy was deleted or moved to another date", () => {
    const tpl = template("monthly", "2025-01-05");
    const copy = (date: string): Transaction => ({
      ...tpl,
      id: "c",
      date,
      recurring: undefined,
      recurringFromId: "tpl",
    });
    expect(posted([tpl, copy("2025-03-05")], "2025-03-12")).toEqual([]);
    expect(posted([tpl, copy("2025-03-06")], "2025-03-12")).toEqual(["2025-03-05"]);
    expect(posted([tpl, copy("2025-02-05")], "2025-03-12")).toEqual(["2025-03-05"]);
    expect(posted([tpl], "2025-03-12")).toEqual(["2025-03-05"]);
  });

  it("never posts from a copy that was later marked recurring, and still counts it as the cycle's copy", () => {
    const marked: Transaction = { ...template("monthly", "2025-02-05"), id: "c", recurringFromId: "gone" };
    expect(posted([marked], "2025-03-12")).toEqual([]);
    const tpl = template("weekly", "2025-03-03");
    const markedCopy: Transaction = { ...tpl, id: "c2", date: "2025-03-10", recurringFromId: "tpl" };
    expect(posted([tpl, markedCopy], "2025-03-12")).toEqual([]);
  });

  it("skips a template whose date is not a calendar day", () => {
    expect(posted([template("monthly", "2025-02-30"), template("weekly", "soon")], "2025-03-31")).toEqual([]);
  });
});
