// The family's calendar for phones, from the household's stored document: weekly activities as weekly
// series, birthdays as yearly all-day events, reminders at their instants, goal target dates and homework
// due dates as all-day events. Imported feeds' events are left out: they belong to their own publishers.
//
// The stored document comes from any member's device, so it is read as unknown JSON: a record that is not
// in the expected shape is skipped, never trusted.
//
// Each event's SEQUENCE and modification time must hold from one request to the next, yet the document
// keeps no history. They are kept beside the address as stamps: per published event, the key of its time
// and of its content when last seen. A changed time key raises the sequence; any change moves the
// modification time. An event that leaves the feed (past the window, or deleted) loses its stamp, and
// starts again at 0 should it come back: phones have dropped it by then.

import type { CalendarEvent, EventTime } from "./icalendar.ts";

export const WINDOW_DAYS_BACK = 30;
export const WINDOW_MONTHS_AHEAD = 12;
/** Beyond this, the nearest events are kept: a bounded answer for the largest document. */
export const MAX_EVENTS = 5000;
/** Activities keep no end; phones show them as one-hour blocks. */
export const ACTIVITY_MINUTES = 60;

export interface Stamp {
  /** SEQUENCE */
  s: number;
  /** Key of the event's time when the stamp was made. */
  t: string;
  /** Key of the whole event. */
  c: string;
  /** Modification time, ISO 8601. */
  m: string;
}

export type Stamps = Record<string, Stamp>;

/** An event before stamping: what it is, and the keys that tell a change of time from other edits. */
export interface Entry extends Omit<CalendarEvent, "sequence" | "modified"> {
  timeKey: string;
  /** Where the event sorts and whether it falls in the window. */
  sortKey: string;
  inWindow: boolean;
}

export interface Window {
  from: Date;
  to: Date;
  /** The first and last calendar days of the window in the family's zone, YYYY-MM-DD. */
  firstDay: string;
  lastDay: string;
}

const DAY = 86_400_000;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
const WEEKDAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The calendar day of `at` in `timeZone`, YYYY-MM-DD. */
export function dayIn(timeZone: string, at: Date): string {
  const parts = new Intl.DateTimeFormat("en-US", {
    timeZone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).formatToParts(at);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return `${part("year").padStart(4, "0")}-${part("month")}-${part("day")}`;
}

/** From 30 days back to 12 months ahead of `now`. */
export function calendarWindow(now: Date, timeZone: string): Window {
  const from = new Date(now.getTime() - WINDOW_DAYS_BACK * DAY);
  const to = new Date(now);
  to.setUTCMonth(to.getUTCMonth() + WINDOW_MONTHS_AHEAD);
  return { from, to, firstDay: dayIn(timeZone, from), lastDay: dayIn(timeZone, to) };
}

/** A real calendar day written YYYY-MM-DD, or undefined. */
function calendarDay(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const match = DATE.exec(value);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day && year > 0 ? value : undefined;
}

/** The first day on or after `first` (YYYY-MM-DD) that is the weekday `dayId`. */
export function firstWeekday(first: string, dayId: string): string {
  const [year, month, day] = first.split("-").map(Number) as [number, number, number];
  const start = new Date(Date.UTC(2000, month - 1, day));
  start.setUTCFullYear(year);
  const ahead = (WEEKDAYS.indexOf(dayId) - start.getUTCDay() + 7) % 7;
  const found = new Date(start.getTime() + ahead * DAY);
  return `${pad(found.getUTCFullYear(), 4)}-${pad(found.getUTCMonth() + 1)}-${pad(found.getUTCDate())}`;
}

type Json = Record<string, unknown>;

function records(value: unknown): Json[] {
  return Array.isArray(value)
    ? value.filter((item): item is Json => typeof item === "object" && item !== null && !Array.isArray(item))
    : [];
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function id(record: Json): string | undefined {
  const value = record.id;
  return typeof value === "string" && value !== "" && value.length <= 200 ? value : undefined;
}

/** Every event of the document (stamps aside), each marked whether it falls in the window. */
export function familyEntries(document: unknown, window: Window): Entry[] {
  const doc: Json = typeof document === "object" && document !== null ? (document as Json) : {};
  const entries: Entry[] = [];
  const members = records(doc.members);
  const names = new Map(members.map((m) => [m.id, text(m.name)]));
  const memberName = (memberId: unknown) => names.get(memberId) ?? "";
  const withMember = (title: string, memberId: unknown) => {
    const name = memberName(memberId);
    return name ? `${title} (${name})` : title;
  };
  const dayInWindow = (date: string) => date >= window.firstDay && date <= window.lastDay;

  for (const activity of records(doc.activities)) {
    const key = id(activity);
    const day = text(activity.day);
    if (!key || !WEEKDAYS.includes(day)) continue;
    const time = TIME.test(text(activity.time)) ? text(activity.time) : undefined;
    const when: EventTime = { kind: "weekly", date: firstWeekday(window.firstDay, day), time, until: window.to };
    entries.push({
      uid: `activity-${key}@kinloom`,
      summary: withMember(text(activity.title), activity.memberId),
      location: text(activity.location),
      description: text(activity.notes),
      time: when,
      ...(time ? { durationMinutes: ACTIVITY_MINUTES } : {}),
      timeKey: `${day} ${time ?? "all day"}`,
      sortKey: when.date,
      inWindow: true,
    });
  }

  for (const member of members) {
    const key = id(member);
    const born = calendarDay(member.birthDate);
    if (!key || !born) continue;
    entries.push({
      uid: `birthday-${key}@kinloom`,
      summary: `${text(member.name)}'s birthday`,
      time: { kind: "yearly", date: born },
      timeKey: born,
      sortKey: born,
      inWindow: true,
    });
  }

  for (const reminder of records(doc.reminders)) {
    const key = id(reminder);
    const at = new Date(text(reminder.datetime));
    if (!key || !reminder.datetime || Number.isNaN(at.getTime())) continue;
    entries.push({
      uid: `reminder-${key}@kinloom`,
      summary: withMember(text(reminder.title), reminder.memberId),
      time: { kind: "instant", at },
      timeKey: at.toISOString(),
      sortKey: at.toISOString(),
      inWindow: at >= window.from && at <= window.to,
    });
  }

  const education: Json = typeof doc.education === "object" && doc.education !== null ? (doc.education as Json) : {};
  const subjects = new Map(records(education.subjects).map((s) => [s.id, text(s.name)]));
  for (const homework of records(education.homework)) {
    const key = id(homework);
    const due = calendarDay(homework.dueDate);
    if (!key || !due) continue;
    const subject = subjects.get(homework.subjectId) ?? "";
    entries.push({
      uid: `homework-${key}@kinloom`,
      summary: withMember(subject ? `${text(homework.title)} (${subject})` : text(homework.title), homework.kidId),
      time: { kind: "date", date: due },
      timeKey: due,
      sortKey: due,
      inWindow: dayInWindow(due),
    });
  }

  for (const goal of records(doc.goals)) {
    const key = id(goal);
    const target = calendarDay(goal.targetDate);
    if (!key || !target) continue;
    entries.push({
      uid: `goal-${key}@kinloom`,
      summary: withMember(`Goal: ${text(goal.title)}`, goal.memberId),
      description: text(goal.description),
      time: { kind: "date", date: target },
      timeKey: target,
      sortKey: target,
      inWindow: dayInWindow(target),
    });
  }
  return entries;
}

/** A short, stable digest of a text (FNV-1a, 32 bits): enough to notice an edit, not a secret. */
function digest(value: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < value.length; i++) {
    hash ^= value.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

function contentKey(entry: Entry): string {
  return digest(
    JSON.stringify([
      entry.summary,
      entry.location ?? "",
      entry.description ?? "",
      entry.timeKey,
      entry.durationMinutes,
    ]),
  );
}

/**
 * The stamps after seeing `entries` at `now`: a new event starts at sequence 0; a changed time raises the
 * sequence by one; any change moves the modification time to now. Events no longer there are forgotten.
 */
export function nextStamps(previous: Stamps, entries: readonly Entry[], now: Date): Stamps {
  const next: Stamps = {};
  for (const entry of entries) {
    const before = previous[entry.uid];
    const c = contentKey(entry);
    const valid = before && Number.isSafeInteger(before.s) && before.s >= 0 && typeof before.m === "string";
    if (!valid) {
      next[entry.uid] = { s: 0, t: entry.timeKey, c, m: now.toISOString() };
    } else if (before.t !== entry.timeKey) {
      next[entry.uid] = { s: before.s + 1, t: entry.timeKey, c, m: now.toISOString() };
    } else if (before.c !== c) {
      next[entry.uid] = { ...before, c, m: now.toISOString() };
    } else {
      next[entry.uid] = before;
    }
  }
  return next;
}

export function sameStamps(a: Stamps, b: Stamps): boolean {
  const keys = Object.keys(a);
  return (
    keys.length === Object.keys(b).length &&
    keys.every((key) => {
      const [x, y] = [a[key], b[key]];
      return x !== undefined && y !== undefined && x.s === y.s && x.t === y.t && x.c === y.c && x.m === y.m;
    })
  );
}

/**
 * The events the feed publishes: those in the window, the weekly and yearly series first and then the rest
 * by date, at most MAX_EVENTS. Only these are stamped, which keeps the stamps as bounded as the answer.
 */
export function publishedEntries(entries: readonly Entry[]): Entry[] {
  const series = entries.filter((e) => e.inWindow && (e.time.kind === "weekly" || e.time.kind === "yearly"));
  const dated = entries
    .filter((e) => e.inWindow && e.time.kind !== "weekly" && e.time.kind !== "yearly")
    .sort((a, b) => (a.sortKey < b.sortKey ? -1 : a.sortKey > b.sortKey ? 1 : 0));
  return [...series, ...dated].slice(0, MAX_EVENTS);
}

/** The events with their stamps, ready for the writer. */
export function stampedEvents(entries: readonly Entry[], stamps: Stamps): CalendarEvent[] {
  return entries.map(({ timeKey: _t, sortKey: _s, inWindow: _w, ...event }) => {
    const stamp = stamps[event.uid];
    const modified = new Date(stamp?.m ?? 0);
    return { ...event, sequence: stamp?.s ?? 0, modified: Number.isNaN(modified.getTime()) ? new Date(0) : modified };
  });
}
