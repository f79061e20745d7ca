import { describe, expect, it } from "vitest";
import { memberInitials } from "./initials";

describe("memberInitials", () => {
  it.each([
    ["two lower-case words", "ada lovelace", "AL"],
    ["one word", "Grace", "G"],
    ["three words keep the first two", "Mary Ann Evans", "MA"],
    ["a double space adds no piece", "ada  lovelace", "AL"],
    ["leading emoji stays whole", "🐱 cat", "🐱C"],
    ["an empty name", "", ""],
    ["no member", undefined, "?"],
  ])("%s", (_case, name, expected) => {
    expect(memberInitials(name)).toBe(expected);
  });
});
