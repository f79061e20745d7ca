// Run under more than one TZ by `npm test`: every expectation here holds in every time zone.
import { describe, expect, it } from "vitest";
import { formatDate, formatDateTime, formatMoney, formatTime12h } from "./format";

describe("formatTime12h", () => {
  it.each([
    ["08:00", "8:00 am"],
    ["00:05", "12:05 am"],
    ["00:30", "12:30 am"],
    ["12:00", "12:00 pm"],
    ["12:05", "12:05 pm"],
    ["13:45", "1:45 pm"],
    ["23:59", "11:59 pm"],
    [":30", "12:30 am"],
    ["0800", "0800"],
    ["ab:cd", "ab:cd"],
    ["", ""],
  ])("%j → %j", (time, shown) => {
    expect(formatTime12h(time)).toBe(shown);
  });

  it("gives the empty text for a missing time", () => {
    expect(formatTime12h(undefined)).toBe("");
  });
});

describe("formatMoney", () => {
  it.each<[number | string | undefined, string]>([
    [1234.5, "$1,234.5"],
    [20, "$20"],
    [1234.567, "$1,234.57"],
    [-50, "$-50"],
    [0, "$0"],
    ["", "$0"],
    ["abc", "$0"],
    [undefined, "$0"],
    ["12.5", "$12.5"],
    // Sums that binary fractions leave a hair off a whole cent show the cent, and never "$-0".
    [22.240000000000002, "$22.24"],
    [0.1 + 0.2, "$0.3"],
    [-1.8e-15, "$0"],
    [-0.004, "$0"],
    [-0.3, "$-0.3"],
  ])("%j → %j", (amount, shown) => {
    expect(formatMoney(amount)).toBe(shown);
  });
});

describe("formatDate", () => {
  it.each([
    ["2024-03-07", "Mar 7, 2024"],
    ["2024-01-01", "Jan 1, 2024"],
    ["2023-12-31", "Dec 31, 2023"],
    ["", ""],
    ["soon", "soon"],
    ["2023-02-30", "2023-02-30"],
    // Years below 100 as written, not 1900 onwards.
    ["0050-06-01", "Jun 1, 50"],
    ["0099-12-31", "Dec 31, 99"],
    ["0001-01-01", "Jan 1, 1"],
  ])("%j → %j in every time zone", (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });

  it("names the local day of a date-time", () => {
    const moment = new Date(2024, 2, 7, 23, 30);
    expect(formatDate(moment.toISOString())).toBe("Mar 7, 2024");
  });
});

describe("formatDateTime", () => {
  it("shows the local month, day, hour and minutes without the year", () => {
    const moment = new Date(2024, 2, 7, 15, 5);
    expect(formatDateTime(moment.toISOString())).toBe("Mar 7, 3:05 PM");
  });

  it.each(["", "not a time"])("returns %j unchanged", (text) => {
    expect(formatDateTime(text)).toBe(text);
  });
});
