// `npm test` runs this under two far-apart zones; the feed cases also switch TZ themselves, so
// each of them is checked in zones on both sides of UTC within one run.
import { afterEach, describe, expect, it } from "vitest";
import { localDate, toDateText } from "../state/dates";
import { defaultFamilyState } from "../state/defaults";
import type { Activity, CalendarFeed, FamilyState, FeedEvent, Member } from "../state/types";
import {
  ALL_SOURCES_ON,
  type CalendarEvent,
  compactTime,
  dayEntryLine,
  eventsOnDay,
  feedEventPlace,
  monthEventCount,
  monthGrid,
  nextMonth,
  previousMonth,
} from "./calendarEvents";

const ZONES = ["Pacific/Kiritimati", "Asia/Kolkata", "UTC", "America/Los_Angeles", "Pacific/Pago_Pago"];
const originalZone = process.env.TZ;
afterEach(() => {
  // Assigning undefined would store the text "undefined", itself read as a zone.
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

function member(id: string, name: string, birthDate?: string): Member {
  return { id, name, role: "kid", age: "", color: "#6366f1", ...(birthDate ? { birthDate } : {}) };
}

function activity(id: string, day: Activity["day"], time: string, memberId = "ann"): Activity {
  return { id, title: id, memberId, day, time, location: "", notes: "" };
}

function feedOf(events: Array<Pick<FeedEvent, "id" | "start">>, color = "#123456"): CalendarFeed {
  return {
    id: "feed",
    url: "https://x/a.ics",
    name: "School",
    color,
    lastFetched: "2025-01-01T00:00:00.000Z",
    events: events.map((e) => ({ ...e, feedId: "feed", title: e.id, allDay: false })),
  };
}

function docWith(parts: Partial<FamilyState>): FamilyState {
  return { ...defaultFamilyState(), members: [member("ann", "Ann")], ...parts };
}

const day = (year: number, month: number, date: number) => new Date(year, month - 1, date);
const titles = (events: CalendarEvent[]) => events.map((e) => e.title);

describe("monthGrid", () => {
  it.each([
    ["a month starting on Sunday starts on its 1st", day(2025, 6, 15), "2025-06-01", "2025-07-12"],
    ["a month starting on Saturday starts six days earlier", day(2025, 3, 1), "2025-02-23", "2025-04-05"],
    ["a common-year February starting on Sunday keeps six rows", day(2026, 2, 28), "2026-02-01", "2026-03-14"],
    ["a month over a year's end", day(2024, 12, 31), "2024-12-01", "2025-01-11"],
  ])("%s", (_, month, first, last) => {
    const grid = monthGrid(month).map(toDateText);
    expect(grid).toHaveLength(42);
    expect([grid[0], grid[41]]).toEqual([first, last]);
    // Consecutive days, also across a daylight-saving change (March and November in many zones).
    const expected = Array.from({ length: 42 }, (_, i) => {
      const [y, m, d] = first.split("-").map(Number) as [number, number, number];
      return toDateText(new Date(y, m - 1, d + i));
    });
    expect(grid).toEqual(expected);
  });

  it("steps to the 1st of the neighbouring months across year ends", () => {
    expect(toDateText(previousMonth(day(2025, 1, 31)))).toBe("2024-12-01");
    expect(toDateText(nextMonth(day(2024, 12, 31)))).toBe("2025-01-01");
    expect(toDateText(nextMonth(day(2025, 1, 31)))).toBe("2025-02-01");
  });

  it("reads years below 100 as written", () => {
    expect(toDateText(nextMonth(localDate(50, 0, 31)))).toBe("0050-02-01");
    expect(toDateText(previousMonth(localDate(50, 0, 1)))).toBe("0049-12-01");
    expect(monthGrid(localDate(50, 5, 15)).map(toDateText)).toContain("0050-06-30");
    expect(feedEventPlace({ start: "0050-06-01T09:05:00" })).toEqual({ date: "0050-06-01", time: "09:05" });
    expect(feedEventPlace({ start: "0050-02-29T09:05:00Z" })).toBeNull();
  });
});

describe("eventsOnDay", () => {
  it("shows a weekly activity on every Tuesday of all six rows, neighbouring months included", () => {
    const doc = docWith({ activities: [activity("Swim", "tue", "18:00")] });
    const withSwim = monthGrid(day(2025, 5, 1))
      .filter((d) => eventsOnDay(doc, d).length > 0)
      .map(toDateText);
    expect(withSwim).toEqual(["2025-04-29", "2025-05-06", "2025-05-13", "2025-05-20", "2025-05-27", "2025-06-03"]);
    expect(eventsOnDay(doc, day(2025, 5, 6))).toEqual([
      {
        id: "a-Swim-2025-05-06",
        kind: "activity",
        title: "Swim",
        member: member("ann", "Ann"),
        time: "18:00",
        color: "#6366f1",
      },
    ]);
  });

  it("places a reminder on its local day, at its local time, done or not", () => {
    const late = new Date(2025, 4, 3, 23, 30).toISOString();
    const doc = docWith({
      reminders: [
        { id: "r1", memberId: "ann", title: "Lock up", datetime: late, repeat: "daily", done: true },
        { id: "r2", memberId: "ann", title: "No date", datetime: "", repeat: "none", done: false },
        { id: "r3", memberId: "ann", title: "Unreadable", datetime: "soon", repeat: "none", done: false },
      ],
    });
    expect(eventsOnDay(doc, day(2025, 5, 3))).toMatchObject([{ id: "r-r1", title: "Lock up", time: "23:30" }]);
    // Not expanded by its repeat rule.
    expect(eventsOnDay(doc, day(2025, 5, 4))).toEqual([]);
  });

  it("follows every edit of a dated list or of the members, and no other", () => {
    const at = (hour: number) => new Date(2025, 4, 3, hour).toISOString();
    const before = docWith({
      reminders: [{ id: "r1", memberId: "ann", title: "Vet", datetime: at(9), repeat: "none", done: false }],
    });
    const shown = (doc: FamilyState) => eventsOnDay(doc, day(2025, 5, 3)).map((e) => `${e.title} ${e.member?.name}`);
    expect(shown(before)).toEqual(["Vet Ann"]);
    const moved = {
      ...before,
      reminders: [{ ...before.reminders[0], datetime: at(33) } as (typeof before.reminders)[0]],
    };
    expect(shown(moved)).toEqual([]);
    const renamed = { ...before, members: before.members.map((m) => ({ ...m, name: "Anna" })) };
    expect(shown(renamed)).toEqual(["Vet Anna"]);
    // Another list's change leaves the day as it was.
    expect(shown({ ...renamed, shopping: [] })).toEqual(["Vet Anna"]);
  });

  it("names homework by its subject while the subject exists; goals by their title", () => {
    const doc = docWith({
      education: {
        subjects: [{ id: "s1", kidId: "ann", name: "Maths", color: "" }],
        homework: [
          { id: "h1", kidId: "ann", subjectId: "s1", title: "Fractions", dueDate: "2025-05-03", done: true },
          { id: "h2", kidId: "ann", subjectId: "deleted", title: "Essay", dueDate: "2025-05-03", done: false },
          { id: "h3", kidId: "ann", subjectId: "s1", title: "Undated", dueDate: "", done: false },
        ],
        grades: [],
        reading: [],
      },
      goals: [
        {
          id: "g1",
          memberId: "gone",
          category: "health",
          title: "Run 5k",
          description: "",
          targetDate: "2025-05-03",
          progress: 100,
        },
      ],
    });
    const events = eventsOnDay(doc, day(2025, 5, 3));
    expect(titles(events)).toEqual(["Fractions (Maths)", "Essay", "Goal: Run 5k"]);
    expect(events.map((e) => [e.id, e.member?.name])).toEqual([
      ["h-h1", "Ann"],
      ["h-h2", "Ann"],
      ["g-g1", undefined],
    ]);
  });

  it.each([
    ["2025-03-10", "2015-03-10", ["Ann's birthday (10)"]],
    ["2015-03-10", "2015-03-10", ["Ann's birthday"]],
    ["2024-02-29", "2016-02-29", ["Ann's birthday (8)"]],
    ["2025-02-28", "2016-02-29", []],
    ["2025-03-01", "2016-02-29", []],
    ["2025-03-11", "2015-03-10", []],
  ])("on %s a member born %s has %j", (date, birthDate, expected) => {
    const doc = docWith({ members: [member("ann", "Ann", birthDate)] });
    const [y, m, d] = date.split("-").map(Number) as [number, number, number];
    const events = eventsOnDay(doc, day(y, m, d));
    expect(titles(events)).toEqual(expected);
    if (events[0]) expect(events[0].id).toBe(`b-ann-${date}`);
  });

  it("places an all-day and a floating feed event on their written day in every zone", () => {
    const doc = docWith({
      feeds: [
        feedOf([
          { id: "Sports day", start: "2025-05-03" },
          { id: "Assembly", start: "2025-05-03T09:05:00" },
          { id: "Raw", start: "20250503T090500+0200" },
          { id: "Impossible", start: "2025-02-30T09:00:00" },
        ]),
      ],
    });
    for (const zone of ZONES) {
      process.env.TZ = zone;
      expect([zone, eventsOnDay(doc, day(2025, 5, 3))]).toEqual([
        zone,
        [
          { id: "f-Sports day", kind: "feed", title: "Sports day", time: undefined, color: "#123456" },
          { id: "f-Assembly", kind: "feed", title: "Assembly", time: "09:05", color: "#123456" },
        ],
      ]);
      expect(eventsOnDay(doc, day(2025, 5, 2))).toEqual([]);
      expect(eventsOnDay(doc, day(2025, 5, 4))).toEqual([]);
    }
  });

  it.each([
    ["Pacific/Kiritimati", "2025-05-04", "13:30"],
    ["Asia/Kolkata", "2025-05-04", "05:00"],
    ["UTC", "2025-05-03", "23:30"],
    ["America/Los_Angeles", "2025-05-03", "16:30"],
  ])("places a UTC feed time on the local day and time in %s", (zone, date, time) => {
    process.env.TZ = zone;
    const doc = docWith({ feeds: [feedOf([{ id: "Bus", start: "2025-05-03T23:30:00Z" }])] });
    const days = monthGrid(day(2025, 5, 1)).filter((d) => eventsOnDay(doc, d).length > 0);
    expect(days.map(toDateText)).toEqual([date]);
    expect(eventsOnDay(doc, days[0] as Date)[0]?.time).toBe(time);
  });

  it("orders by time, untimed first, equal times keeping source order; filters drop sources", () => {
    const nine = new Date(2025, 4, 3, 9, 0).toISOString();
    const doc = docWith({
      members: [member("ann", "Ann", "2019-05-03")],
      activities: [activity("Piano", "sat", "09:00"), activity("Chores", "sat", "")],
      reminders: [{ id: "r", memberId: "ann", title: "Call", datetime: nine, repeat: "none", done: false }],
      goals: [
        {
          id: "g",
          memberId: "ann",
          category: "",
          title: "Save",
          description: "",
          targetDate: "2025-05-03",
          progress: 0,
        },
      ],
      feeds: [feedOf([{ id: "Match", start: "2025-05-03T08:00:00" }])],
    });
    const saturday = day(2025, 5, 3);
    expect(titles(eventsOnDay(doc, saturday))).toEqual([
      "Chores",
      "Goal: Save",
      "Ann's birthday (6)",
      "Match",
      "Piano",
      "Call",
    ]);
    const noActivities = { ...ALL_SOURCES_ON, activity: false, birthday: false };
    expect(titles(eventsOnDay(doc, saturday, noActivities))).toEqual(["Goal: Save", "Match", "Call"]);
  });
});

describe("monthEventCount", () => {
  it("counts the month's own days only, a weekly activity once per week, under the filters", () => {
    const doc = docWith({
      activities: [activity("Swim", "tue", "18:00")],
      goals: [
        {
          id: "g",
          memberId: "ann",
          category: "",
          title: "Save",
          description: "",
          targetDate: "2025-06-03",
          progress: 0,
        },
      ],
    });
    expect(monthEventCount(doc, day(2025, 5, 20))).toBe(4);
    expect(monthEventCount(doc, day(2025, 6, 1))).toBe(5);
    expect(monthEventCount(doc, day(2025, 6, 1), { ...ALL_SOURCES_ON, activity: false })).toBe(1);
  });
});

describe("texts", () => {
  it.each([
    ["08:00", "8am"],
    ["08:30", "8am"],
    ["14:15", "2pm"],
    ["00:05", "12am"],
    ["12:00", "12pm"],
  ])("compactTime(%s) is %s", (time, expected) => {
    expect(compactTime(time)).toBe(expected);
  });

  it.each([
    [{ kind: "activity", time: "18:00", member: member("a", "ann lee") }, "6:00 Pm - Activity - Ann Lee"],
    [{ kind: "goal" }, "Goal Date"],
    [{ kind: "feed", time: "09:05" }, "9:05 Am - Imported"],
    [{ kind: "homework", member: member("b", "Bo") }, "Homework - Bo"],
  ] as const)("the day list line of %j is %s", (event, expected) => {
    expect(dayEntryLine({ id: "x", title: "x", color: "", ...event })).toBe(expected);
  });
});
