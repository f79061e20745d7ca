import { describe, expect, it } from "vitest";
import { anHourFrom, fromDateTimeField, toDateTimeField } from "./dateTimeField";

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;

// Exact instants for the zones the unit tests run in: a field read as UTC, or an offset applied
// the wrong way round, would still round-trip, so the round trip alone proves nothing.
const PINNED: Record<string, [field: string, instant: string][]> = {
  "Pacific/Kiritimati": [
    ["2025-03-12T10:00", "2025-03-11T20:00:00.000Z"],
    ["2025-01-01T00:00", "2024-12-31T10:00:00.000Z"],
    ["2024-02-29T23:59", "2024-02-29T09:59:00.000Z"],
  ],
  "America/Los_Angeles": [
    ["2025-03-12T10:00", "2025-03-12T17:00:00.000Z"],
    ["2025-01-01T00:00", "2025-01-01T08:00:00.000Z"],
    ["2024-02-29T23:59", "2024-03-01T07:59:00.000Z"],
    // The first of the two 1:30s of the night the clocks go back.
    ["2025-11-02T01:30", "2025-11-02T08:30:00.000Z"],
  ],
};

describe.runIf(zone in PINNED)(`the date-and-time field in ${zone}`, () => {
  it.each(PINNED[zone] ?? [])("%s is the instant %s, and back", (field, instant) => {
    expect(fromDateTimeField(field)).toBe(instant);
    expect(toDateTimeField(instant)).toBe(field);
  });
});

describe("fromDateTimeField and toDateTimeField", () => {
  it.each([
    "2025-03-12T10:00",
    "2025-12-31T23:59",
    "2024-02-29T00:00",
    "2025-11-02T01:30",
    "2025-03-30T01:15",
    // Years below 100 are not taken for the 1900s.
    "0050-06-01T12:00",
  ])("%s shows as itself after being stored", (field) => {
    expect(toDateTimeField(fromDateTimeField(field) ?? "")).toBe(field);
  });

  it.each([
    "2025-03-09T02:30", // skipped in Los Angeles when the clocks go forward
    "2025-03-30T02:30", // skipped in much of Europe
    "2025-10-05T02:30", // skipped in Sydney
  ])("%s settles after one save and never drifts after that", (field) => {
    const once = toDateTimeField(fromDateTimeField(field) ?? "");
    expect(once).not.toBe("");
    let shown = once;
    for (let save = 0; save < 3; save += 1) shown = toDateTimeField(fromDateTimeField(shown) ?? "");
    expect(shown).toBe(once);
  });

  it.each([
    "2025-11-02T09:30:00.000Z", // the second 1:30 in Los Angeles
    "2025-03-12T10:15:42.500Z",
    "1999-12-31T23:59:59.999Z",
  ])("the instant %s shows the same wall-clock time after a save of what is shown", (instant) => {
    const shown = toDateTimeField(instant);
    expect(toDateTimeField(fromDateTimeField(shown) ?? "")).toBe(shown);
  });

  it.each(["2025-03-12T10:15:42.500Z", "1999-12-31T23:59:59.999Z", "2025-07-01T00:00:00.000Z"])(
    "the instant %s keeps its minute through the field and loses only its seconds",
    (instant) => {
      const stored = Date.parse(fromDateTimeField(toDateTimeField(instant)) ?? "");
      expect(Date.parse(instant) - stored).toBeGreaterThanOrEqual(0);
      expect(Date.parse(instant) - stored).toBeLessThan(60_000);
    },
  );

  it("accepts seconds, which some fields add, and drops them", () => {
    expect(fromDateTimeField("2025-03-12T10:00:30")).toBe(fromDateTimeField("2025-03-12T10:00"));
  });

  it.each([
    "",
    "2025-03-12",
    "2025-02-30T10:00",
    "2025-13-01T10:00",
    "2025-01-01T24:00",
    "2025-01-01T10:60",
    "2025-01-01 10:00",
    "nonsense",
  ])("%j is not a date and time", (field) => {
    expect(fromDateTimeField(field)).toBeNull();
  });

  it.each(["", "nonsense", undefined])("the instant %j shows as an empty field", (instant) => {
    expect(toDateTimeField(instant)).toBe("");
  });
});

describe("anHourFrom", () => {
  it.each([
    ["2025-03-12T10:15:42.123Z", "2025-03-12T11:15:00.000Z"],
    ["2025-12-31T23:30:59.999Z", "2026-01-01T00:30:00.000Z"],
    // An hour after 1:30 on the night the clocks go forward in Los Angeles is 3:30 by the wall clock.
    ["2025-03-09T09:30:10.000Z", "2025-03-09T10:30:00.000Z"],
  ])("from %s is %s, to the minute", (now, expected) => {
    expect(anHourFrom(new Date(now))).toBe(expected);
  });
});
