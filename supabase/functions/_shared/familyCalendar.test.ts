import { describe, expect, it } from "vitest";
import {
  calendarWindow,
  type Entry,
  familyEntries,
  firstWeekday,
  MAX_EVENTS,
  nextStamps,
  publishedEntries,
  stampedEvents,
} from "./familyCalendar.ts";

const NOW = new Date("2025-03-15T12:00:00Z");
const SWIM = { id: "a1", title: "Swim", memberId: "m1", day: "tue", time: "18:30", location: "Pool", notes: "" };
const WINDOW = calendarWindow(NOW, "Europe/Berlin");

const DOC = {
  members: [
    { id: "m1", name: "Ann", birthDate: "2016-02-29" },
    { id: "m2", name: "Ben", birthDate: "" },
  ],
  activities: [
    SWIM,
    { id: "a2", title: "Market", memberId: "", day: "sat", time: "", location: "", notes: "" },
    { id: "a3", title: "Bad day", memberId: "", day: "someday", time: "10:00", location: "", notes: "" },
  ],
  reminders: [
    { id: "r1", memberId: "m2", title: "Dentist", datetime: "2025-03-20T08:15:00.000Z", repeat: "none", done: false },
    { id: "r2", memberId: "", title: "Long ago", datetime: "2024-01-01T08:00:00.000Z", repeat: "none", done: true },
    { id: "r3", memberId: "", title: "No date", datetime: "", repeat: "none", done: false },
  ],
  goals: [
    { id: "g1", memberId: "m1", title: "Read 20 books", description: "", targetDate: "2025-12-31", progress: 10 },
    { id: "g2", memberId: "", title: "Far away", description: "", targetDate: "2027-01-01", progress: 0 },
  ],
  education: {
    subjects: [{ id: "s1", kidId: "m1", name: "Maths", color: "" }],
    homework: [
      { id: "h1", kidId: "m1", subjectId: "s1", title: "Fractions", dueDate: "2025-03-18", done: false },
      { id: "h2", kidId: "m1", subjectId: "gone", title: "Essay", dueDate: "2025-02-30", done: false },
    ],
  },
  feeds: [
    {
      id: "f1",
      events: [{ id: "e1", feedId: "f1", title: "School trip", start: "2025-03-20", allDay: true }],
    },
  ],
};

describe("familyEntries", () => {
  const entries = familyEntries(DOC, WINDOW);
  const byUid = new Map(entries.map((entry) => [entry.uid, entry]));

  it("takes every kind of record, and no imported event", () => {
    expect(entries.map((e) => [e.uid, e.inWindow])).toEqual([
      ["activity-a1@kinloom", true],
      ["activity-a2@kinloom", true],
      ["birthday-m1@kinloom", true],
      ["reminder-r1@kinloom", true],
      ["reminder-r2@kinloom", false],
      ["homework-h1@kinloom", true],
      ["goal-g1@kinloom", true],
      ["goal-g2@kinloom", false],
    ]);
  });

  it("places each on its time, the member and subject in the title", () => {
    expect(byUid.get("activity-a1@kinloom")).toMatchObject({
      summary: "Swim (Ann)",
      location: "Pool",
      // The window opens on Saturday 13 February; the first Tuesday in it:
      time: { kind: "weekly", date: "2025-02-18", time: "18:30", until: WINDOW.to },
      durationMinutes: 60,
    });
    expect(byUid.get("activity-a2@kinloom")?.time).toEqual({
      kind: "weekly",
      date: "2025-02-15",
      time: undefined,
      until: WINDOW.to,
    });
    expect(byUid.get("birthday-m1@kinloom")).toMatchObject({
      summary: "Ann's birthday",
      time: { kind: "yearly", date: "2016-02-29" },
    });
    expect(byUid.get("reminder-r1@kinloom")).toMatchObject({
      summary: "Dentist (Ben)",
      time: { kind: "instant", at: new Date("2025-03-20T08:15:00Z") },
    });
    expect(byUid.get("homework-h1@kinloom")).toMatchObject({
      summary: "Fractions (Maths) (Ann)",
      time: { kind: "date", date: "2025-03-18" },
    });
    expect(byUid.get("goal-g1@kinloom")?.summary).toBe("Goal: Read 20 books (Ann)");
  });

  it("spans 30 days back to 12 months ahead in the family's zone", () => {
    expect(WINDOW).toEqual({
      from: new Date("2025-02-13T12:00:00Z"),
      to: new Date("2026-03-15T12:00:00Z"),
      firstDay: "2025-02-13",
      lastDay: "2026-03-15",
    });
    // Late evening in UTC is already the next day in Kiritimati.
    expect(calendarWindow(new Date("2025-03-15T23:00:00Z"), "Pacific/Kiritimati").firstDay).toBe("2025-02-14");
  });

  it.each([null, 42, "text", [], { members: "no", activities: [null, 1, "x", { id: 5 }], education: 3 }])(
    "reads a document of the wrong shape as empty: %j",
    (document) => {
      expect(familyEntries(document, WINDOW)).toEqual([]);
    },
  );
});

describe("firstWeekday", () => {
  it.each([
    ["2025-02-13", "thu", "2025-02-13"],
    ["2025-02-13", "wed", "2025-02-19"],
    ["2025-12-29", "sun", "2026-01-04"],
  ])("from %s the first %s is %s", (from, day, expected) => {
    expect(firstWeekday(from, day)).toBe(expected);
  });
});

describe("nextStamps", () => {
  const first = familyEntries(DOC, WINDOW);
  const start = nextStamps({}, first, NOW);
  const later = new Date("2025-03-16T09:00:00Z");
  const edited = (change: (doc: typeof DOC) => unknown) => familyEntries(change(structuredClone(DOC)), WINDOW);
  const sequenceOf = (entries: Entry[], stamps = start) =>
    stampedEvents(entries, nextStamps(stamps, entries, later)).find((e) => e.uid === "activity-a1@kinloom");

  it("starts every event at sequence 0, modified now", () => {
    expect(Object.values(start).every((stamp) => stamp.s === 0 && stamp.m === NOW.toISOString())).toBe(true);
  });

  it("keeps the same stamps for the same document, and for a document seen a day later", () => {
    expect(nextStamps(start, first, later)).toEqual(start);
    const nextWeek = familyEntries(DOC, calendarWindow(new Date("2025-03-22T12:00:00Z"), "Europe/Berlin"));
    expect(nextStamps(start, nextWeek, later)).toEqual(start);
  });

  it.each([
    ["a new time", (doc: typeof DOC) => ({ ...doc, activities: [{ ...SWIM, time: "19:00" }] }), 1, true],
    ["a new day", (doc: typeof DOC) => ({ ...doc, activities: [{ ...SWIM, day: "wed" }] }), 1, true],
    ["a new title", (doc: typeof DOC) => ({ ...doc, activities: [{ ...SWIM, title: "Swim!" }] }), 0, true],
    ["nothing", (doc: typeof DOC) => doc, 0, false],
  ] as const)("after %s the sequence is %i (modified: %s)", (_, change, sequence, moved) => {
    const event = sequenceOf(edited(change));
    expect(event?.uid).toBe("activity-a1@kinloom");
    expect(event?.sequence).toBe(sequence);
    expect(event?.modified).toEqual(moved ? later : NOW);
  });

  it("grows with each change of time and never falls back when a time returns", () => {
    let stamps = start;
    for (const time of ["19:00", "18:30", "19:00"]) {
      const entries = edited((doc) => ({ ...doc, activities: [{ ...SWIM, time }] }));
      stamps = nextStamps(stamps, entries, later);
    }
    expect(stamps["activity-a1@kinloom"]?.s).toBe(3);
  });

  it("forgets events that are gone, and starts over stamps it cannot read", () => {
    const withoutGoals = edited((doc) => ({ ...doc, goals: [] }));
    expect(Object.keys(nextStamps(start, withoutGoals, later))).not.toContain("goal-g1@kinloom");
    const broken = { "activity-a1@kinloom": { s: -4, t: 1, c: null, m: 7 } } as never;
    expect(nextStamps(broken, first, later)["activity-a1@kinloom"]).toMatchObject({ s: 0 });
  });
});

describe("publishedEntries", () => {
  it("keeps only the window's events, the series first and then by date", () => {
    expect(publishedEntries(familyEntries(DOC, WINDOW)).map((e) => e.uid)).toEqual([
      "activity-a1@kinloom",
      "activity-a2@kinloom",
      "birthday-m1@kinloom",
      "homework-h1@kinloom",
      "reminder-r1@kinloom",
      "goal-g1@kinloom",
    ]);
  });

  it(`keeps the nearest ${MAX_EVENTS} of a document with more`, () => {
    const homework = Array.from({ length: MAX_EVENTS + 500 }, (_, i) => ({
      id: `h${i}`,
      title: "Read",
      dueDate: `2025-${String(3 + (i % 9)).padStart(2, "0")}-${String(1 + (i % 28)).padStart(2, "0")}`,
    }));
    const published = publishedEntries(familyEntries({ education: { homework } }, WINDOW));
    expect(published).toHaveLength(MAX_EVENTS);
    const last = published.at(-1)?.sortKey ?? "";
    const kept = new Set(published.map((e) => e.uid));
    const dropped = homework.filter((h) => !kept.has(`homework-${h.id}@kinloom`));
    expect(dropped.every((h) => h.dueDate >= last)).toBe(true);
  });
});
