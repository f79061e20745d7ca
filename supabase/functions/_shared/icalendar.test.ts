import { describe, expect, it } from "vitest";
import { escapeText, foldLine, timeZoneLines, writeCalendar, zoneOffsetMinutes } from "./icalendar.ts";

/** Unfolds content lines as a reader does, and undoes TEXT escaping. */
function unfold(text: string): string[] {
  return text.replace(/\r\n /g, "").split("\r\n");
}
function unescapeText(value: string): string {
  return value.replace(/\\(n|N|\\|;|,)/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c));
}

const octets = (line: string) => new TextEncoder().encode(line).length;

describe("escapeText", () => {
  it.each([
    ["Swim, then lunch", "Swim\\, then lunch"],
    ["a;b", "a\\;b"],
    ["C:\\path", "C:\\\\path"],
    ["line one\nline two\r\nthree", "line one\\nline two\\nthree"],
    ["bell\u0007 and tab\t", "bell and tab\t"],
    ["🎂 party", "🎂 party"],
  ])("writes %j as %j", (input, written) => {
    expect(escapeText(input)).toBe(written);
  });
});

describe("foldLine", () => {
  const texts = [
    "x".repeat(200),
    "🎂".repeat(60),
    `SUMMARY:${"é".repeat(100)}`,
    `SUMMARY:a${"👨‍👩‍👧".repeat(20)}`,
    "short",
  ];
  it.each(texts)("keeps every line within 75 octets and splits no character: %#", (line) => {
    const folded = foldLine(line);
    for (const part of folded.split("\r\n")) expect(octets(part)).toBeLessThanOrEqual(75);
    // Each part is whole UTF-8 (no lone surrogate), and unfolding gives the line back.
    for (const part of folded.split("\r\n"))
      expect(part).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/);
    expect(folded.replace(/\r\n /g, "")).toBe(line);
  });

  it("leaves a line of exactly 75 octets alone", () => {
    expect(foldLine("y".repeat(75))).toBe("y".repeat(75));
    expect(foldLine("y".repeat(76))).toBe(`${"y".repeat(75)}\r\n y`);
  });
});

describe("writeCalendar", () => {
  const modified = new Date("2025-03-01T08:00:00Z");
  const calendar = writeCalendar({
    name: "Ashby, Smith; Co (Kinloom)",
    timeZone: "Europe/Berlin",
    from: new Date("2025-02-01T00:00:00Z"),
    to: new Date("2026-02-01T00:00:00Z"),
    events: [
      {
        uid: "activity-a1@kinloom",
        summary: "Swim",
        time: { kind: "weekly", date: "2025-02-04", time: "18:30", until: new Date("2026-02-01T00:00:00Z") },
        durationMinutes: 60,
        sequence: 2,
        modified,
      },
      {
        uid: "goal-g1@kinloom",
        summary: "Goal: Read",
        time: { kind: "date", date: "2025-12-31" },
        sequence: 0,
        modified,
      },
      {
        uid: "reminder-r1@kinloom",
        summary: "Dentist",
        time: { kind: "instant", at: new Date("2025-03-10T09:15:00Z") },
        sequence: 0,
        modified,
      },
      {
        uid: "birthday-m1@kinloom",
        summary: "Ann's birthday",
        time: { kind: "yearly", date: "2016-02-29" },
        sequence: 0,
        modified,
      },
    ],
  });
  const lines = unfold(calendar);

  it("names the calendar and asks for hourly refreshes", () => {
    expect(lines.slice(0, 10)).toEqual([
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Kinloom//Family calendar//EN",
      "CALSCALE:GREGORIAN",
      "METHOD:PUBLISH",
      "NAME:Ashby\\, Smith\\; Co (Kinloom)",
      "X-WR-CALNAME:Ashby\\, Smith\\; Co (Kinloom)",
      "X-WR-TIMEZONE:Europe/Berlin",
      "REFRESH-INTERVAL;VALUE=DURATION:PT1H",
      "X-PUBLISHED-TTL:PT1H",
    ]);
    expect(calendar.endsWith("END:VCALENDAR\r\n")).toBe(true);
    expect(calendar.split("\r\n").every((line) => octets(line) <= 75)).toBe(true);
  });

  it("writes each kind of time as readers expect", () => {
    const event = (uid: string) => {
      const start = lines.indexOf(`UID:${uid}`);
      return lines.slice(start, lines.indexOf("END:VEVENT", start));
    };
    expect(event("activity-a1@kinloom")).toEqual([
      "UID:activity-a1@kinloom",
      "DTSTAMP:20250301T080000Z",
      "LAST-MODIFIED:20250301T080000Z",
      "SEQUENCE:2",
      "DTSTART;TZID=Europe/Berlin:20250204T183000",
      "DURATION:PT60M",
      "RRULE:FREQ=WEEKLY;UNTIL=20260201T000000Z",
      "SUMMARY:Swim",
    ]);
    expect(event("goal-g1@kinloom")).toContain("DTSTART;VALUE=DATE:20251231");
    expect(event("goal-g1@kinloom")).toContain("DTEND;VALUE=DATE:20260101");
    expect(event("reminder-r1@kinloom")).toContain("DTSTART:20250310T091500Z");
    expect(event("birthday-m1@kinloom")).toEqual(
      expect.arrayContaining(["DTSTART;VALUE=DATE:20160229", "DTEND;VALUE=DATE:20160301", "RRULE:FREQ=YEARLY"]),
    );
  });

  it("round-trips hostile and long titles", () => {
    const titles = [
      "Lunch, with Gran; bring cake",
      "Back\\slash and\nnew line",
      "🎉🎂 Party time 👨‍👩‍👧‍👦",
      "T".repeat(200),
      `${"ü".repeat(150)},${"🎈".repeat(50)}`,
    ];
    const text = writeCalendar({
      name: "N",
      timeZone: "UTC",
      from: modified,
      to: modified,
      events: titles.map((summary, i) => ({
        uid: `goal-${i}@kinloom`,
        summary,
        time: { kind: "date", date: "2025-03-02" },
        sequence: 0,
        modified,
      })),
    });
    const summaries = unfold(text)
      .filter((line) => line.startsWith("SUMMARY:"))
      .map((line) => unescapeText(line.slice(8)));
    expect(summaries).toEqual(titles);
  });
});

describe("time zones", () => {
  it("describes each offset span of the window, with summer time as DAYLIGHT", () => {
    const lines = timeZoneLines("Europe/Berlin", new Date("2025-01-01T00:00:00Z"), new Date("2025-12-31T00:00:00Z"));
    expect(lines).toEqual([
      "BEGIN:VTIMEZONE",
      "TZID:Europe/Berlin",
      "BEGIN:STANDARD",
      "DTSTART:20241231T010000",
      "TZOFFSETFROM:+0100",
      "TZOFFSETTO:+0100",
      "END:STANDARD",
      "BEGIN:DAYLIGHT",
      "DTSTART:20250330T020000",
      "TZOFFSETFROM:+0100",
      "TZOFFSETTO:+0200",
      "END:DAYLIGHT",
      "BEGIN:STANDARD",
      "DTSTART:20251026T030000",
      "TZOFFSETFROM:+0200",
      "TZOFFSETTO:+0100",
      "END:STANDARD",
      "END:VTIMEZONE",
    ]);
  });

  it.each([
    ["America/Los_Angeles", "2025-07-01T12:00:00Z", -420],
    ["Pacific/Kiritimati", "2025-07-01T12:00:00Z", 840],
    ["Asia/Kolkata", "2025-01-01T00:00:00Z", 330],
    ["UTC", "2025-01-01T00:00:00Z", 0],
  ])("reads the offset of %s at %s", (zone, at, minutes) => {
    expect(zoneOffsetMinutes(zone, new Date(at))).toBe(minutes);
  });
});
