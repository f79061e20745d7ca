import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { FeedEvent } from "../state/types";
import { parseICalDate, parseICalFeed } from "./ical";

/** Sequential ids, so expected events can be written out whole. */
function counter(): () => string {
  let n = 0;
  return () => `e${++n}`;
}

function feed(lines: string[], eol = "\r\n"): string {
  return ["BEGIN:VCALENDAR", ...lines, "END:VCALENDAR", ""].join(eol);
}

function event(...lines: string[]): string[] {
  return ["BEGIN:VEVENT", ...lines, "END:VEVENT"];
}

describe("parseICalDate", () => {
  it.each([
    ["20250503", { text: "2025-05-03", allDay: true }],
    ["20250503T090500", { text: "2025-05-03T09:05:00", allDay: false }],
    ["20250503T090500Z", { text: "2025-05-03T09:05:00Z", allDay: false }],
    ["2025-05-03", { text: "2025-05-03", allDay: false }],
    ["20250503T0905", { text: "20250503T0905", allDay: false }],
    ["20250503T090500+0200", { text: "20250503T090500+0200", allDay: false }],
    [" 20250503", { text: " 20250503", allDay: false }],
    ["", { text: "", allDay: false }],
  ])("%j → %j", (value, expected) => {
    expect(parseICalDate(value)).toEqual(expected);
  });
});

describe("parseICalFeed", () => {
  it("reads title, start, end and location of each event in feed order", () => {
    const text = feed([
      ...event("SUMMARY:Sports day", "DTSTART;VALUE=DATE:20250503", "DTEND;VALUE=DATE:20250504", "LOCATION:Field"),
      ...event("DTSTART;TZID=Europe/Berlin:20250505T183000", "SUMMARY:Parents' evening"),
      ...event("SUMMARY:Bus trip", "DTSTART:20250506T070000Z"),
    ]);
    expect(parseICalFeed(text, "f1", counter())).toEqual([
      {
        id: "e1",
        feedId: "f1",
        title: "Sports day",
        start: "2025-05-03",
        end: "2025-05-04",
        allDay: true,
        location: "Field",
      },
      // The TZID is not consulted: the clock time stays, without a zone.
      { id: "e2", feedId: "f1", title: "Parents' evening", start: "2025-05-05T18:30:00", allDay: false },
      { id: "e3", feedId: "f1", title: "Bus trip", start: "2025-05-06T07:00:00Z", allDay: false },
    ]);
  });

  it.each([
    ["CR LF", "\r\n"],
    ["LF", "\n"],
  ])("joins folded lines with %s endings, dropping the one leading space or tab", (_, eol) => {
    const text = feed(
      event("SUMMARY:End of term con", " cert and", "\t prize giving", "DTST", " ART:20250503", "LOCATION:Main hall"),
      eol,
    );
    const [read] = parseICalFeed(text, "f", counter());
    expect(read).toMatchObject({
      title: "End of term concert and prize giving",
      start: "2025-05-03",
      location: "Main hall",
    });
  });

  it("keeps values verbatim: escapes, colons after the first and surrounding spaces", () => {
    const text = feed(event("SUMMARY: Bake sale\\, cakes\\; drinks ", "LOCATION:Room 4: upstairs", "DTSTART:20250503"));
    expect(parseICalFeed(text, "f", counter())[0]).toMatchObject({
      title: " Bake sale\\, cakes\\; drinks ",
      location: "Room 4: upstairs",
    });
  });

  it("reads a nested alarm's lines as the event's own, its SUMMARY replacing the title", () => {
    const text = feed(
      event(
        "SUMMARY:Dentist",
        "DTSTART:20250503T090000",
        "BEGIN:VALARM",
        "ACTION:DISPLAY",
        "SUMMARY:Leave now",
        "END:VALARM",
      ),
    );
    expect(parseICalFeed(text, "f", counter()).map((e) => e.title)).toEqual(["Leave now"]);
  });

  it("skips events without a title or a start, and unfinished or unmarked blocks", () => {
    const text = feed([
      ...event("DTSTART:20250503"),
      ...event("SUMMARY:No start"),
      ...event("SUMMARY:", "DTSTART:20250503"),
      ...event("SUMMARY:Empty start", "DTSTART:"),
      "BEGIN:VEVENT",
      "SUMMARY:Never ended",
      "DTSTART:20250501",
      ...event("SUMMARY:Kept", "DTSTART:20250502"),
      "SUMMARY:Outside any event",
      "DTSTART:20250504",
      "END:VEVENT",
    ]);
    expect(parseICalFeed(text, "f", counter()).map((e) => e.title)).toEqual(["Kept"]);
  });

  it("matches property names and markers exactly, in upper case and alone on their line", () => {
    const text = feed([
      ...event("summary:lower-case name", "SUMMARY:Upper", "dtstart:20250501", "DTSTART:20250502", "location:x"),
      "begin:vevent",
      "SUMMARY:Lower-case marker",
      "DTSTART:20250503",
      "end:vevent",
      " BEGIN:VEVENT",
      "BEGIN:VEVENT ",
    ]);
    expect(parseICalFeed(text, "f", counter())).toEqual([
      { id: "e1", feedId: "f", title: "Upper", start: "2025-05-02", allDay: true },
    ]);
  });

  it("lets a repeated property overwrite, DTEND's all-day flag not touching the start's", () => {
    const text = feed(
      event(
        "SUMMARY:First",
        "SUMMARY:Second",
        "DTSTART:20250503T100000",
        "DTEND;VALUE=DATE:20250504",
        "RRULE:FREQ=DAILY",
      ),
    );
    expect(parseICalFeed(text, "f", counter())).toEqual([
      { id: "e1", feedId: "f", title: "Second", start: "2025-05-03T10:00:00", end: "2025-05-04", allDay: false },
    ]);
  });

  it("splits at the first colon outside double quotes, so quoted parameters may hold colons", () => {
    const text = feed(
      event('SUMMARY;X-NOTE="a:b":Swim: lane 2', 'DTSTART;TZID="(UTC-05:00) Eastern":20201028T133000', 'DTEND;X="q:'),
    );
    expect(parseICalFeed(text, "f", counter())).toEqual([
      // An unclosed quote leaves no colon outside quotes: the DTEND line is skipped.
      { id: "e1", feedId: "f", title: "Swim: lane 2", start: "2020-10-28T13:30:00", allDay: false },
    ]);
  });

  it("gives nothing for text that is not a calendar", () => {
    expect(parseICalFeed("<html>Not found</html>", "f")).toEqual([]);
    expect(parseICalFeed("", "f")).toEqual([]);
  });
});

type Expected = Omit<FeedEvent, "id" | "feedId">;
const timed = (title: string, start: string, end: string): Expected => ({ title, start, end, allDay: false });

// Written out by hand from the files, which real services produced.
const realFiles: [string, Expected[]][] = [
  [
    "outlook-owa-quoted-tzid.ics",
    [
      timed(" TEST Syd", "2020-10-28T13:30:00", "2020-10-28T15:00:00"),
      timed(" TEST", "2020-10-28T13:30:00", "2020-10-28T15:00:00"),
      timed(" TEST 3", "2020-11-02T13:30:00", "2020-11-02T15:00:00"),
      timed(" TEST2", "2020-11-02T13:30:00", "2020-11-02T15:00:00"),
    ],
  ],
  [
    "google-recurrence-id.ics",
    [
      timed("TEST RECURR 3 - MODIFIED", "2026-02-11T10:30:00", "2026-02-11T11:00:00"),
      timed("TEST RECURR 3", "2026-02-10T10:00:00", "2026-02-10T10:30:00"),
    ],
  ],
  [
    "apple-folded-attendees.ics",
    [
      timed("Tentative", "2022-07-04T23:00:00Z", "2022-07-04T23:50:00Z"),
      timed("Confirmed", "2022-07-05T09:00:00", "2022-07-05T10:00:00"),
      timed("Cancelled", "2022-07-06T13:00:00", "2022-07-06T14:00:00"),
      timed("No Status", "2022-07-07T09:00:00", "2022-07-07T10:00:00"),
    ],
  ],
  [
    "exchange-all-day-vtimezone.ics",
    [
      { title: "Exchange Recurring Test", start: "2026-02-19", end: "2026-02-20", allDay: true, location: "" },
      { title: "Exchange Recurring Test", start: "2026-02-27", end: "2026-02-28", allDay: true, location: "" },
    ],
  ],
];

describe("parseICalFeed on calendar files from real services", () => {
  it.each(realFiles)("%s", (file, expected) => {
    const text = readFileSync(new URL(`../../e2e/fixtures/ics/${file}`, import.meta.url), "utf8");
    const read = parseICalFeed(text, "f", counter());
    expect(read).toEqual(expected.map((e, i) => ({ id: `e${i + 1}`, feedId: "f", ...e })));
  });
});
