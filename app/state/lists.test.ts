import { describe, expect, it } from "vitest";
import { removeById, toggleById, upsertById } from "./lists";

const list = [
  { id: "a", name: "Ada", done: false },
  { id: "b", name: "Ben", done: true },
];

describe("list edits", () => {
  it("upserts by id: replaces in place, or appends", () => {
    expect(upsertById(list, { id: "a", name: "Ava", done: false }).map((r) => r.name)).toEqual(["Ava", "Ben"]);
    expect(upsertById(list, { id: "c", name: "Cy", done: false }).map((r) => r.id)).toEqual(["a", "b", "c"]);
  });

  it("removes and toggles only the record with the id", () => {
    expect(removeById(list, "a")).toEqual([list[1]]);
    expect(toggleById(list, "b", "done")).toEqual([list[0], { id: "b", name: "Ben", done: false }]);
  });

  it("returns the same list when no record has the id", () => {
    expect(removeById(list, "zz")).toBe(list);
    expect(toggleById(list, "zz", "done")).toBe(list);
  });
});
