// Run under more than one TZ by `npm test`: every expectation here holds in every time zone.
import { describe, expect, it } from "vitest";
import { localDate, parseDateText, toDateText, utcDate } from "./dates";

describe("calendar days with years below 100", () => {
  it.each(["0001-01-01", "0050-06-01", "0096-02-29", "0099-12-31", "0100-01-01", "1950-06-01", "2024-02-29"])(
    "%s is read and written back as the same day",
    (text) => {
      const day = parseDateText(text);
      expect(day?.getFullYear()).toBe(Number(text.slice(0, 4)));
      expect(day && toDateText(day)).toBe(text);
    },
  );

  it.each<[string, Date, string]>([
    ["a day past the month's end rolls into the next", localDate(50, 1, 29), "0050-03-01"],
    ["day 0 is the last day of the month before", localDate(100, 0, 0), "0099-12-31"],
    ["a month past December rolls into the next year", localDate(99, 12, 1), "0100-01-01"],
    ["a leap day of the year 96", localDate(96, 1, 29), "0096-02-29"],
  ])("%s", (_, day, text) => {
    expect(toDateText(day)).toBe(text);
  });

  it("keeps the clock parts, locally and in UTC", () => {
    const local = localDate(50, 5, 1, 9, 5, 30);
    expect([local.getFullYear(), local.getHours(), local.getMinutes(), local.getSeconds()]).toEqual([50, 9, 5, 30]);
    expect(utcDate(50, 5, 1, 9, 5, 30).toISOString()).toBe("0050-06-01T09:05:30.000Z");
  });

  it.each(["0100-02-29", "0050-13-01", "0050-00-10", "50-06-01"])("rejects %s", (text) => {
    expect(parseDateText(text)).toBeNull();
  });
});
