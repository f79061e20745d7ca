import { describe, expect, it } from "vitest";
import { defaultFamilyState, isUntouched } from "./defaults";
import type { FamilyState } from "./types";

const rate = { id: "r", centsPerPoint: 10, from: "2026-12-01", setAt: "2026-12-01T08:00:00.000Z" };
const entry = { id: "e", memberId: "m", kind: "bonus", cents: 100, date: "2026-12-01", note: "", recordedBy: "p" };

describe("isUntouched", () => {
  it.each<[string, (doc: FamilyState) => FamilyState, boolean]>([
    ["a fresh document", (d) => d, true],
    ["one with empty pocket money lists", (d) => ({ ...d, pocketMoney: { rates: [], ledger: [] } }), true],
    ["one with a pocket money rate", (d) => ({ ...d, pocketMoney: { rates: [rate], ledger: [] } }), false],
    ["one with a ledger entry", (d) => ({ ...d, pocketMoney: { rates: [], ledger: [entry] } }), false],
  ])("%s", (_, change, untouched) => {
    // Its own edits must never be taken for nothing and replaced by another copy.
    expect(isUntouched(change(defaultFamilyState()))).toBe(untouched);
  });
});
