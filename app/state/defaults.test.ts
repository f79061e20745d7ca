import { describe, expect, it } from "vitest";
import { defaultFamilyState, isUntouched } from "./defaults";
import type { FamilyState } from "./types";

const rate = { id: "r", centsPerPoint: 10, from: "2026-12-01", setAt: "2026-12-01T08:00:00.000Z" };
const entry = { id: "e", memberId: "m", kind: "bonus", cents: 100, date: "2026-12-01", note: "", recordedBy: "p" };

const renamedFirst = (d: FamilyState) => d.finances.categories.map((c, i) => (i === 0 ? { ...c, name: "Rent" } : c));

describe("isUntouched", () => {
  it.each<[string, (doc: FamilyState) => FamilyState, boolean]>([
    ["a fresh document", (d) => d, true],
    ["one with empty pocket money lists", (d) => ({ ...d, pocketMoney: { rates: [], ledger: [] } }), true],
    ["one with a pocket money rate", (d) => ({ ...d, pocketMoney: { rates: [rate], ledger: [] } }), false],
    ["one with a ledger entry", (d) => ({ ...d, pocketMoney: { rates: [], ledger: [entry] } }), false],
    [
      "one with its own settings and household",
      (d) => ({ ...d, settings: { remindersAsked: true }, sharing: { active: true } }),
      true,
    ],
    ["one with a monthly income", (d) => ({ ...d, finances: { ...d.finances, monthlyIncome: 1 } }), false],
    ["one with a category renamed", (d) => ({ ...d, finances: { ...d.finances, categories: renamedFirst(d) } }), false],
    [
      "one with a category fewer",
      (d) => ({ ...d, finances: { ...d.finances, categories: d.finances.categories.slice(1) } }),
      false,
    ],
    [
      "one with a feed",
      (d) => ({ ...d, feeds: [{ id: "f", url: "", name: "", color: "", lastFetched: "", events: [] }] }),
      false,
    ],
  ])("%s", (_, change, untouched) => {
    // Its own edits must never be taken for nothing and replaced by another copy.
    expect(isUntouched(change(defaultFamilyState()))).toBe(untouched);
  });
});
