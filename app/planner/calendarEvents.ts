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

/** One day's entries, source by source in table order, then by time (none first); ties keep that order. */
export function eventsOnDay(doc: FamilyState, day: Date, filters: CalendarFilters = ALL_SOURCES_ON): CalendarEvent[] {
  const weekday = dayIdOf(day);
  const key = toDateText(day);
  const found: CalendarEvent[] = [];
  const color = (kind: CalendarKind) => source(kind).color;

  if (filters.activity) {
    for (const a of doc.activities) {
      if (a.day !== weekday) continue;
      found.push({
        id: `a-${a.id}-${key}`,
        kind: "activity",
        title: a.title,
        member: memberById(doc, a.memberId),
        time: a.time || undefined,
        color: color("activity"),
      });
    }
  }
  if (filters.reminder) {
    for (const r of doc.reminders) {
      const due = r.datetime ? readInstant(r.datetime) : null;
      if (!due || toDateText(due) !== key) continue;
      found.push({
        id: `r-${r.id}`,
        kind: "reminder",
        title: r.title,
        member: memberById(doc, r.memberId),
        time: localTime(due),
        color: color("reminder"),
      });
    }
  }
  if (filters.homework) {
    for (const h of doc.education.homework) {
      if (!h.dueDate || h.dueDate !== key) continue;
      const subject = doc.education.subjects.find((s) => s.id === h.subjectId);
      found.push({
        id: `h-${h.id}`,
        kind: "homework",
        title: subject ? `${h.title} (${subject.name})` : h.title,
        member: memberById(doc, h.kidId),
        color: color("homework"),
      });
    }
  }
  if (filters.goal) {
    for (const g of doc.goals) {
      if (!g.targetDate || g.targetDate !== key) continue;
      found.push({
        id: `g-${g.id}`,
        kind: "goal",
        title: `Goal: ${g.title}`,
        member: memberById(doc, g.memberId),
        color: color("goal"),
      });
    }
  }
  if (filters.birthday) {
    for (const m of doc.members) {
      const birth = DATE_PATTERN.exec(m.birthDate ?? "");
      // Month and day as written, so 29 February matches only in years that have it.
      if (!birth || `${birth[2]}-${birth[3]}` !== key.slice(5)) continue;
      const age = day.getFullYear() - Number(birth[1]);
      found.push({
        id: `b-${m.id}-${key}`,
        kind: "birthday",
        title: age > 0 ? `${m.name}'s birthday (${age})` : `${m.name}'s birthday`,
        member: m,
        color: color("birthday"),
      });
    }
  }
  if (filters.feed) {
    for (const feed of doc.feeds) {
      for (const event of feed.events) {
        const place = feedEventPlace(event);
        if (!place || place.date !== key) continue;
        found.push({ id: `f-${event.id}`, kind: "feed", title: event.title, time: place.time, color: feed.color });
      }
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
