import { expect, it } from "vitest";
import { newId } from "./ids";

it("gives different twelve-character ids twice in the same millisecond", () => {
  const now = Date.UTC(2026, 11, 15, 9, 30);
  const first = newId(now);
  const second = newId(now);
  expect(first).not.toBe(second);
  expect(first).toMatch(/^[0-9a-z]{12}$/);
  expect(first.slice(-4)).toBe(second.slice(-4));
});

it("ends with the last four base-36 digits of the clock", () => {
  expect(newId(36 ** 5 + 1, () => 0.5)).toBe("i0001");
});
