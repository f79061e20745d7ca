import { describe, expect, it } from "vitest";
import { centsInput, centsText, parseCents, sumCents, toCents, toDollars } from "./money";

describe("toCents", () => {
  it.each<[unknown, number]>([
    [10.01, 1001],
    [22.240000000000002, 2224],
    [0.1 + 0.2, 30],
    [1234.567, 123457],
    // Halves as typed, away from zero, although 1.005 × 100 is 100.49999999999999.
    [1.005, 101],
    [0.285, 29],
    [-1.005, -101],
    [-50, -5000],
    [-1.8e-15, 0],
    [-0.004, 0],
    ["12.50", 1250],
    ["", 0],
    ["abc", 0],
    [null, 0],
    [undefined, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [1e308, 0],
  ])("%j → %d", (amount, cents) => {
    expect(toCents(amount)).toBe(cents);
  });

  it("is never -0", () => {
    expect(Object.is(toCents(-0.001), 0)).toBe(true);
    expect(Object.is(toDollars(-0), 0)).toBe(true);
  });
});

describe("sumCents", () => {
  const many = (n: number, amount: unknown) => Array.from({ length: n }, () => amount);
  it.each<[string, unknown[], number]>([
    ["nothing", [], 0],
    ["$10.01 and $12.23", [10.01, 12.23], 2224],
    ["a thousand pennies", many(1000, 0.01), 1000],
    ["a hundred thousand dimes", many(100_000, 0.1), 1_000_000],
    ["$19.99 ten thousand times", many(10_000, 19.99), 19_990_000],
    ["amounts that cancel", [0.1, 0.2, -0.3], 0],
    ["a net below zero", [0.1, 0.2, -0.31], -1],
    ["text, missing and unreadable amounts", ["0.10", undefined, "x", 0.2], 30],
  ])("%s", (_, amounts, cents) => {
    expect(sumCents(amounts)).toBe(cents);
  });
});

describe("centsText", () => {
  it.each([
    [1200, "12"],
    [1250, "12.5"],
    [1001, "10.01"],
    [30, "0.3"],
    [1, "0.01"],
    [0, "0"],
    [-0, "0"],
    [-150, "-1.5"],
    [123456789, "1234567.89"],
    [1e21, "10000000000000000000"],
  ])("%d → %j", (cents, text) => {
    expect(centsText(cents)).toBe(text);
  });
});

describe("parseCents", () => {
  it.each<[string, number | null]>([
    ["12", 1200],
    ["12.5", 1250],
    ["0.10", 10],
    [".5", 50],
    ["5.", 500],
    [" 1.01 ", 101],
    ["0", 0],
    ["10000000", 1_000_000_000],
    ["10000000.01", null],
    ["1.005", null],
    ["-1", null],
    ["1e3", null],
    ["1,50", null],
    [".", null],
    ["", null],
  ])("%j → %j", (text, cents) => {
    expect(parseCents(text)).toBe(cents);
  });

  it("reads back what centsInput writes", () => {
    for (const cents of [0, 1, 10, 99, 100, 1250, 123456]) expect(parseCents(centsInput(cents))).toBe(cents);
    expect(centsInput(-5)).toBe("-0.05");
  });
});
