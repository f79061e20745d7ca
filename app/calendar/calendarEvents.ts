// Everything dated in the document, placed on the days of a month grid. Nothing here is stored:
// entries are rebuilt from the document whenever it, the filters or the month change.

import { DATE_PATTERN, dayIdOf, localDate, toDateText, utcDate } from "../state/dates";
import { formatTime12h } from "../state/format";
import { memberById } from "../state/lookups";
import type { FamilyState, FeedEvent, Member } from "../state/types";

export type CalendarKind = "activity" | "reminder" | "homework" | "goal" | "birthday" | "feed";

export interface CalendarSource {
  kind: CalendarKind;
  color: string;
  label: string;
  /** How one entry of the source is named in the day list. */
  singular: string;
}

/** The order of the filter toggles and of building a day's entries. */
export const CALENDAR_SOURCES: readonly CalendarSource[] = [
  { kind: "activity", color: "#6366f1", label: "Activities", singular: "Activity" },
  { kind: "reminder", color: "#ec4899", label: "Reminders", singular: "Reminder" },
  { kind: "homework", color: "#f59e0b", label: "Homework", singular: "Homework" },
  { kind: "goal", color: "#10b981", label: "Goal dates", singular: "Goal date" },
  { kind: "birthday", color: "#8b5cf6", label: "Birthdays", singular: "Birthday" },
  { kind: "feed", color: "#0ea5e9", label: "Imported", singular: "Imported" },
];

export type CalendarFilters = Readonly<Record<CalendarKind, boolean>>;

export const ALL_SOURCES_ON: CalendarFilters = {
  activity: true,
  reminder: true,
  homework: true,
  goal: true,
  birthday: true,
  feed: true,
};

export interface CalendarEvent {
  /** Unique within its day. */
  id: string;
  kind: CalendarKind;
  title: string;
  member?: Member;
  /** HH:MM on the 24-hour clock. */
  time?: string;
  color: string;
}

function source(kind: CalendarKind): CalendarSource {
  // The table covers every kind, so the fallback is never taken.
  return CALENDAR_SOURCES.find((s) => s.kind === kind) ?? (CALENDAR_SOURCES[0] as CalendarSource);
}

/** The 42 days (six weeks) shown for a month, from the Sunday on or before its 1st. */
export function monthGrid(month: Date): Date[] {
  const year = month.getFullYear();
  const index = month.getMonth();
  const offset = localDate(year, index, 1).getDay();
  // Built from local parts, so a daylight-saving change never shifts a day.
  return Array.from({ length: 42 }, (_, i) => localDate(year, index, 1 - offset + i));
}

export function previousMonth(month: Date): Date {
  return localDate(month.getFullYear(), month.getMonth() - 1, 1);
}

export function nextMonth(month: Date): Date {
  return localDate(month.getFullYear(), month.getMonth() + 1, 1);
}

export function isSameMonth(day: Date, month: Date): boolean {
  return day.getFullYear() === month.getFullYear() && day.getMonth() === month.getMonth();
}

const pad = (n: number) => String(n).padStart(2, "0");

function localTime(moment: Date): string {
  return `${pad(moment.getHours())}:${pad(moment.getMinutes())}`;
}

function readInstant(text: string): Date | null {
  const moment = new Date(text);
  return Number.isNaN(moment.getTime()) ? null : moment;
}

const FEED_DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z?)$/;

/**
 * Where a feed event starts: its own calendar day when the start is a bare date, else the local
 * day and time of the instant. Only the forms the feed reader writes are read; a raw value kept
 * from the feed never lands on a day.
 */
export function feedEventPlace(event: Pick<FeedEvent, "start">): { date: string; time?: string } | null {
  if (DATE_PATTERN.test(event.start)) return { date: event.start };
  const match = FEED_DATE_TIME.exec(event.start);
  if (!match) return null;
  const [year, month, day, hours, minutes, seconds] = match.slice(1, 7).map(Number) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  // Out-of-range parts would roll over into another day (30 February, 25 o'clock): not a start.
  const monthLength = utcDate(year, month, 0).getUTCDate();
  if (month < 1 || month > 12 || day < 1 || day > monthLength || hours > 23 || minutes > 59 || seconds > 59) {
    return null;
  }
  const moment =
    match[7] === "Z"
      ? utcDate(year, month - 1, day, hours, minutes, seconds)
      : localDate(year, month - 1, day, hours, minutes, seconds);
  return { date: toDateText(moment), time: localTime(moment) };
}

/**
 * An entry as the index keeps it: everything but what depends on the day it is shown on (a birthday
 * keeps the year of birth, from which that day's age is told).
 */
type Placed = Omit<CalendarEvent, "kind" | "color"> & { color?: string; bornIn?: number };

/**
 * Each dated list of the document read once: entries by the key of the day they fall on (a date,
 * a weekday for weekly activities, MM-DD for birthdays), in document order.
 */
interface DayIndex {
  byKind: Record<CalendarKind, Map<string, Placed[]>>;
}

/** What the index is built from; any of these changing rebuilds it. */
function indexedLists(doc: FamilyState): readonly unknown[] {
  return [
    doc.activities,
    doc.reminders,
    doc.education.homework,
    doc.education.subjects,
    doc.goals,
    doc.members,
    doc.feeds,
  ];
}

function buildIndex(doc: FamilyState): DayIndex {
  const byKind = Object.fromEntries(CALENDAR_SOURCES.map(({ kind }) => [kind, new Map<string, Placed[]>()])) as Record<
    CalendarKind,
    Map<string, Placed[]>
  >;
  const place = (kind: CalendarKind, key: string, entry: Placed) => {
    const day = byKind[kind].get(key);
    if (day) day.push(entry);
    else byKind[kind].set(key, [entry]);
  };
  for (const a of doc.activities) {
    place("activity", a.day, {
      id: `a-${a.id}`,
      title: a.title,
      member: memberById(doc, a.memberId),
      time: a.time || undefined,
    });
  }
  for (const r of doc.reminders) {
    const due = r.datetime ? readInstant(r.datetime) : null;
    if (!due) continue;
    place("reminder", toDateText(due), {
      id: `r-${r.id}`,
      title: r.title,
      member: memberById(doc, r.memberId),
      time: localTime(due),
    });
  }
  const subjects = new Map(doc.education.subjects.map((s) => [s.id, s]));
  for (const h of doc.education.homework) {
    if (!h.dueDate) continue;
    const subject = subjects.get(h.subjectId);
    place("homework", h.dueDate, {
      id: `h-${h.id}`,
      title: subject ? `${h.title} (${subject.name})` : h.title,
      member: memberById(doc, h.kidId),
    });
  }
  for (const g of doc.goals) {
    if (!g.targetDate) continue;
    place("goal", g.targetDate, { id: `g-${g.id}`, title: `Goal: ${g.title}`, member: memberById(doc, g.memberId) });
  }
  for (const m of doc.members) {
    const birth = DATE_PATTERN.exec(m.birthDate ?? "");
    // Month and day as written, so 29 February matches only in years that have it.
    if (birth)
      place("birthday", `${birth[2]}-${birth[3]}`, {
        id: `b-${m.id}`,
        title: m.name,
        member: m,
        bornIn: Number(birth[1]),
      });
  }
  for (const feed of doc.feeds) {
    for (const event of feed.events) {
      const at = feedEventPlace(event);
      if (at) place("feed", at.date, { id: `f-${event.id}`, title: event.title, time: at.time, color: feed.color });
    }
  }
  return { byKind };
}

let cached: { lists: readonly unknown[]; index: DayIndex } | null = null;

/** The index for the document, built again only when one of its dated lists has changed. */
function dayIndex(doc: FamilyState): DayIndex {
  const lists = indexedLists(doc);
  if (!cached || lists.some((list, i) => list !== cached?.lists[i])) cached = { lists, index: buildIndex(doc) };
  return cached.index;
}

/** How each source finds a day in the index, and what the day adds to its entries. */
const DAY_LOOKUP: Record<
  CalendarKind,
  { key(day: Date, date: string): string; shown(entry: Placed, day: Date, date: string): Placed }
> = {
  // A weekly activity repeats, so its id names the day it is shown on.
  activity: { key: (day) => dayIdOf(day), shown: (e, _, date) => ({ ...e, id: `${e.id}-${date}` }) },
  reminder: { key: (_, date) => date, shown: (e) => e },
  homework: { key: (_, date) => date, shown: (e) => e },
  goal: { key: (_, date) => date, shown: (e) => e },
  birthday: {
    key: (_, date) => date.slice(5),
    shown: ({ bornIn, ...e }, day, date) => {
      const age = day.getFullYear() - (bornIn ?? 0);
      return {
        ...e,
        id: `${e.id}-${date}`,
        title: age > 0 ? `${e.title}'s birthday (${age})` : `${e.title}'s birthday`,
      };
    },
  },
  feed: { key: (_, date) => date, shown: (e) => e },
};

/** One day's entries, source by source in table order, then by time (none first); ties keep that order. */
export function eventsOnDay(doc: FamilyState, day: Date, filters: CalendarFilters = ALL_SOURCES_ON): CalendarEvent[] {
  const { byKind } = dayIndex(doc);
  const date = toDateText(day);
  const found: CalendarEvent[] = [];
  for (const { kind, color } of CALENDAR_SOURCES) {
    if (!filters[kind]) continue;
    const lookup = DAY_LOOKUP[kind];
    for (const entry of byKind[kind].get(lookup.key(day, date)) ?? []) {
      const shown = lookup.shown(entry, day, date);
      found.push({ ...shown, kind, color: shown.color ?? color });
    }
  }
  // toSorted is stable: equal times keep the building order.
  return found.toSorted((a, b) => {
    const [x, y] = [a.time ?? "", b.time ?? ""];
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

/** Entries on the grid days that belong to the month itself; a weekly activity counts once per week. */
export function monthEventCount(doc: FamilyState, month: Date, filters: CalendarFilters = ALL_SOURCES_ON): number {
  return monthGrid(month)
    .filter((day) => isSameMonth(day, month))
    .reduce((sum, day) => sum + eventsOnDay(doc, day, filters).length, 0);
}

/** A chip's time: 08:00 and 08:30 both as 8am, 14:15 as 2pm. */
export function compactTime(time: string): string {
  return formatTime12h(time).replace(/:\d\d /, "");
}

/** The day list's second line, "6:00 Pm - Activity - Ann": every word capitalised. */
export function dayEntryLine(event: CalendarEvent): string {
  const parts = [
    ...(event.time ? [formatTime12h(event.time)] : []),
    source(event.kind).singular,
    ...(event.member ? [event.member.name] : []),
  ];
  return parts.join(" - ").replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}
