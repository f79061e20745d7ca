import { describe, expect, it } from "vitest";
import { describeCloudError } from "./errors";

describe("describeCloudError", () => {
  it.each([
    ["no error", null, "Lookup failed"],
    ["undefined error", undefined, "Lookup failed"],
    ["every part", { message: "M", details: "D", hint: "H", code: "C" }, "Lookup failed: M — D — H — (code C)"],
    [
      "message, details and code",
      { message: "M", details: "D", hint: null, code: "C" },
      "Lookup failed: M — D — (code C)",
    ],
    ["empty details and hint, no code", { message: "M", details: "", hint: "" }, "Lookup failed: M"],
    ["code alone", { code: "PGRST116" }, "Lookup failed: (code PGRST116)"],
    ["no fields at all", {}, "Lookup failed: "],
  ])("%s", (_, error, expected) => {
    expect(describeCloudError("Lookup failed", error)).toBe(expected);
  });

  it("joins with a spaced em dash", () => {
    expect(describeCloudError("P", { message: "a", details: "b" })).toBe("P: a \u2014 b");
  });
});
