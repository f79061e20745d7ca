import { describe, expect, it } from "vitest";
import type { CalendarEvent } from "./calendarEvents";
import { daySpeech, gridMove } from "./calendarKeys";

describe("gridMove", () => {
  it.each([
    // index, key, ctrl, expected
    [10, "ArrowLeft", false, 9],
    [10, "ArrowRight", false, 11],
    [10, "ArrowUp", false, 3],
    [10, "ArrowDown", false, 17],
    [10, "Home", false, 7],
    [10, "End", false, 13],
    [10, "Home", true, 0],
    [10, "End", true, 41],
    // The edges hold: no wrap past the first or last cell, none above the first row or below the last.
    [0, "ArrowLeft", false, 0],
    [41, "ArrowRight", false, 41],
    [3, "ArrowUp", false, 0],
    [38, "ArrowDown", false, 41],
    // A row's end steps into the next row, as reading order does.
    [6, "ArrowRight", false, 7],
    [10, "Enter", false, null],
    [10, "a", false, null],
  ])("from %i, %s (ctrl %s) goes to %s", (index, key, ctrl, expected) => {
    expect(gridMove(index, key, ctrl)).toBe(expected);
  });
});

describe("daySpeech", () => {
  const event = (title: string, time?: string): CalendarEvent => ({
    id: title,
    kind: "activity",
    title,
    ...(time ? { time } : {}),
    color: "#6366f1",
  });

  it("names the month, year and weekday, then every entry with its time", () => {
    const day = new Date(2025, 4, 20);
    expect(daySpeech(day, [])).toBe(" May 2025, Tuesday");
    expect(daySpeech(day, [event("Fractions"), event("Swim", "18:00")])).toBe(
      " May 2025, Tuesday, 2 entries: Fractions; 6:00 pm Swim",
    );
    expect(daySpeech(day, [event("Swim", "08:30")])).toBe(" May 2025, Tuesday, 1 entry: 8:30 am Swim");
  });
});
