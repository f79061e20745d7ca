import { describe, expect, it } from "vitest";
import { documentTitle } from "./documentTitle";

const open = { done: false };
const done = { done: true };

describe("documentTitle", () => {
  it.each([
    ["counts only the open reminders", [open, done, open, done, done], "(2) Kinloom"],
    ["is the bare name when all are done", [done, done], "Kinloom"],
    ["is the bare name without reminders", [], "Kinloom"],
  ])("%s", (_case, reminders, expected) => {
    expect(documentTitle(reminders)).toBe(expected);
  });
});
