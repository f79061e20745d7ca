import { describe, expect, it } from "vitest";
import { localDate } from "../state/dates";
import { defaultFamilyState } from "../state/defaults";
import type { FamilyState, Transaction } from "../state/types";
import { csvFileName, transactionsCsv } from "./csv";

function tx(id: string, date: string, fields: Partial<Transaction> = {}): Transaction {
  return { id, date, type: "expense", amount: 1, note: "", ...fields };
}

function docWith(transactions: Transaction[]): FamilyState {
  return {
    ...defaultFamilyState(),
    members: [
      { id: "m1", name: "Ann", role: "parent", age: "", color: "#6366f1" },
      { id: "m2", name: 'Bo "B", Jr', role: "kid", age: "", color: "#ec4899" },
    ],
    finances: {
      monthlyIncome: 2500,
      categories: [
        { id: "c1", name: "Food", budgeted: 100, color: "#10b981" },
        { id: "c2", name: "Kids, school", budgeted: 0, color: "#f59e0b" },
      ],
      transactions,
    },
  };
}

describe("transactionsCsv", () => {
  it("is the header alone without transactions", () => {
    expect(transactionsCsv(docWith([]))).toBe("date,type,amount,category,member,note");
  });

  it("writes every month by date, equal dates in list order, line feeds between lines only", () => {
    const doc = docWith([
      tx("a", "2025-03-02", { amount: 12.5, categoryId: "c1", memberId: "m1", note: "Milk" }),
      tx("b", "2024-11-30", { type: "income", amount: 1200, note: "Pay", recurring: "monthly" }),
      tx("c", "2025-03-02", { amount: 0.3, categoryId: "gone", memberId: "gone", recurringFromId: "b" }),
      tx("d", "2025-01-15", { amount: 19.99, categoryId: "c2", memberId: "m2", note: 'Trip, "big" one' }),
      tx("e", "2025-03-01", { amount: "7.50" as unknown as number, note: "Line\nbreak" }),
    ]);
    expect(transactionsCsv(doc)).toBe(
      [
        "date,type,amount,category,member,note",
        '2024-11-30,income,1200,,,"Pay"',
        '2025-01-15,expense,19.99,"Kids, school","Bo ""B"", Jr","Trip, ""big"" one"',
        '2025-03-01,expense,7.5,,,"Line\nbreak"',
        '2025-03-02,expense,12.5,Food,Ann,"Milk"',
        '2025-03-02,expense,0.3,,,""',
      ].join("\n"),
    );
  });
});

describe("amount column", () => {
  it.each<[unknown, string]>([
    [22.240000000000002, "22.24"],
    [0.1 + 0.2, "0.3"],
    [19.999, "20"],
    [1e19, "10000000000000000000"],
    ["12.50", "12.5"],
    ["x", "0"],
  ])("%j is written %s", (amount, written) => {
    const [, row] = transactionsCsv(docWith([tx("a", "2025-03-02", { amount: amount as number })])).split("\n");
    expect(row?.split(",")[2]).toBe(written);
  });
});

describe("csvFileName", () => {
  it.each([
    [new Date(2025, 0, 5, 0, 10), "kinloom-finances-2025-01-05.csv"],
    [new Date(2025, 11, 31, 23, 50), "kinloom-finances-2025-12-31.csv"],
    [localDate(50, 5, 1, 12), "kinloom-finances-0050-06-01.csv"],
  ])("%s → %s", (now, expected) => {
    expect(csvFileName(now)).toBe(expected);
  });
});
