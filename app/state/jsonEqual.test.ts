import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "./defaults";
import { jsonEqual, sameContent } from "./jsonEqual";
import type { FamilyState } from "./types";

describe("jsonEqual", () => {
  it.each([
    ["keys in another order", { a: 1, b: { c: [1, 2] } }, { b: { c: [1, 2] }, a: 1 }, true],
    ["an absent key and an undefined one", { a: 1, b: undefined }, { a: 1 }, true],
    ["a changed nested value", { a: { b: "x" } }, { a: { b: "y" } }, false],
    ["arrays in another order", [1, 2], [2, 1], false],
    ["an extra key", { a: 1 }, { a: 1, b: null }, false],
    ["an array and an object", [], {}, false],
    ["null and an object", null, {}, false],
  ])("%s", (_, a, b, equal) => {
    expect(jsonEqual(a, b)).toBe(equal);
  });
});

describe("sameContent", () => {
  const base = defaultFamilyState();
  const labelled = (name: string, sharing: FamilyState["sharing"] = { active: true }): FamilyState => ({
    ...base,
    shopping: [{ id: "item", name, category: "other", purchased: false, addedAt: "2026-12-15T00:00:00.000Z" }],
    sharing,
  });

  it("ignores each device's own sharing record", () => {
    expect(sameContent(labelled("x", { active: true, householdId: "h1" }), labelled("x", { active: false }))).toBe(
      true,
    );
    expect(sameContent(labelled("x"), labelled("y"))).toBe(false);
  });
});
