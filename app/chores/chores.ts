import { dayIdOf, localDate, localDateKey, parseDateText, WEEK_DAYS } from "../state/dates";
import { formatDate } from "../state/format";
import { newId } from "../state/ids";
import { removeById, upsertById } from "../state/lists";
import { memberById } from "../state/lookups";
import type { Chore, ChoreLogEntry, ChoreRecurrence, DateText, DayId, FamilyState, Member } from "../state/types";
import { addEarning, removeEarning } from "./ledger";
import { earningFor } from "./rates";

export const RECURRENCE_OPTIONS: readonly { value: ChoreRecurrence; label: string }[] = [
  { value: "daily", label: "Daily" },
  { value: "weekly", label: "Weekly" },
  { value: "once", label: "Once" },
];

const ALL_DAYS: readonly DayId[] = WEEK_DAYS.map((d) => d.id);

/** A blank chore for the dialog: daily, every weekday, one point, assigned to the first member. */
export function newChore(doc: FamilyState): Chore {
  return {
    id: newId(),
    title: "",
    assigneeId: doc.members[0]?.id ?? "",
    recurrence: "daily",
    days: ALL_DAYS,
    points: 1,
    notes: "",
  };
}

export function canSaveChore(chore: Pick<Chore, "title" | "assigneeId">): boolean {
  return chore.title.trim() !== "" && chore.assigneeId !== "";
}

/**
 * The number typed into the points box. The box's minimum is 0, but the browser still hands over
 * whatever was typed, so a negative value (which would take points away) reads as 0, like an empty one.
 */
export function pointsFromInput(text: string): number {
  const value = Number(text.trim() === "" ? 0 : text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** A weekly chore's days in the order they were switched on: a day is removed if present, else appended. */
export function toggleDay(days: readonly DayId[], day: DayId): readonly DayId[] {
  return days.includes(day) ? days.filter((d) => d !== day) : [...days, day];
}

export function saveChore(doc: FamilyState, chore: Chore): FamilyState {
  return { ...doc, chores: upsertById(doc.chores, chore) };
}

/** Removes the chore and, in the same change, every day it was ticked. */
export function deleteChore(doc: FamilyState, id: string): FamilyState {
  const chores = removeById(doc.chores, id);
  const choreLog = doc.choreLog.some((e) => e.choreId === id)
    ? doc.choreLog.filter((e) => e.choreId !== id)
    : doc.choreLog;
  return chores === doc.chores && choreLog === doc.choreLog ? doc : { ...doc, chores, choreLog };
}

// Documents written by other versions may lack fields the type promises; these read them safely.
function choreDays(chore: Chore): readonly string[] {
  return Array.isArray(chore.days) ? chore.days : [];
}

/** Points as a number: a missing or unreadable value counts 0. */
export function pointsOf(record: { points?: unknown }): number {
  return typeof record.points === "number" && Number.isFinite(record.points) ? record.points : 0;
}

export function isDueToday(chore: Chore, now: Date): boolean {
  switch (chore.recurrence) {
    case "daily":
      return true;
    case "weekly":
      return choreDays(chore).includes(dayIdOf(now));
    case "once":
      return chore.dueDate === localDateKey(now);
    default:
      return false;
  }
}

/** The chore log read once: ticks by chore and day, points and ticked days by member. */
interface LogIndex {
  ticked: Set<string>;
  points: Map<string, number>;
  days: Map<string, Set<DateText>>;
}

const tickKey = (choreId: string, date: DateText) => `${choreId}\u0000${date}`;

// By the log's own array: a new log (every tick makes one) is read afresh, an unchanged one never.
const logIndexes = new WeakMap<readonly ChoreLogEntry[], LogIndex>();

function logIndex(log: readonly ChoreLogEntry[]): LogIndex {
  let index = logIndexes.get(log);
  if (index) return index;
  index = { ticked: new Set(), points: new Map(), days: new Map() };
  for (const entry of log) {
    index.ticked.add(tickKey(entry.choreId, entry.date));
    index.points.set(entry.memberId, (index.points.get(entry.memberId) ?? 0) + pointsOf(entry));
    const days = index.days.get(entry.memberId);
    if (days) days.add(entry.date);
    else index.days.set(entry.memberId, new Set([entry.date]));
  }
  logIndexes.set(log, index);
  return index;
}

function isDoneOn(log: readonly ChoreLogEntry[], choreId: string, date: DateText): boolean {
  return logIndex(log).ticked.has(tickKey(choreId, date));
}

/**
 * Ticks the chore for today, or unticks it when it is already ticked. The entry records the assignee
 * and the points of this moment, so later edits of the chore leave earned points alone. With a
 * pocket money rate in force, the tick earns its worth in the assignee's ledger and the untick takes
 * it back; an earning stays when the chore is later deleted, since it may have been paid out.
 */
export function toggleChoreToday(doc: FamilyState, choreId: string, now: Date): FamilyState {
  const chore = doc.chores.find((c) => c.id === choreId);
  if (!chore) return doc;
  const today = localDateKey(now);
  if (isDoneOn(doc.choreLog, choreId, today)) {
    // Every entry of the day goes, so a duplicate from a merged copy cannot keep the chore ticked.
    const choreLog = doc.choreLog.filter((e) => !(e.choreId === choreId && e.date === today));
    return removeEarning({ ...doc, choreLog }, choreId, today);
  }
  const entry: ChoreLogEntry = {
    // One entry per chore and day: ticks of the same chore on two devices make the same record.
    id: `${choreId}@${today}`,
    choreId,
    memberId: chore.assigneeId,
    date: today,
    points: pointsOf(chore),
  };
  const ticked = { ...doc, choreLog: [...doc.choreLog, entry] };
  const earning = earningFor(ticked, entry, chore.title);
  return earning ? addEarning(ticked, earning) : ticked;
}

/** All-time points of a member, from the log alone. */
export function memberPoints(doc: FamilyState, memberId: string): number {
  return logIndex(doc.choreLog).points.get(memberId) ?? 0;
}

function dayBefore(date: DateText): DateText {
  const day = parseDateText(date);
  if (!day) return "";
  // Steps by calendar day, not by 24 hours, which would skip or repeat a day at a clock change.
  return localDateKey(localDate(day.getFullYear(), day.getMonth(), day.getDate() - 1));
}

/** Days in a row, ending today, on which the member had at least one chore ticked. */
export function memberStreak(doc: FamilyState, memberId: string, now: Date): number {
  const dates = logIndex(doc.choreLog).days.get(memberId) ?? new Set();
  let count = 0;
  for (let day = localDateKey(now); dates.has(day); day = dayBefore(day)) count += 1;
  return count;
}

export interface LeaderboardRow {
  member: Member;
  points: number;
  streak: number;
}

/** Every member, most points first; equal points keep member order. */
export function leaderboard(doc: FamilyState, now: Date): readonly LeaderboardRow[] {
  return doc.members
    .map((member) => ({ member, points: memberPoints(doc, member.id), streak: memberStreak(doc, member.id, now) }))
    .toSorted((a, b) => b.points - a.points);
}

export interface DueChore {
  chore: Chore;
  done: boolean;
}

export interface MemberDay {
  member: Member;
  chores: readonly DueChore[];
  done: number;
}

export interface TodayPlan {
  /** Members in member order, each with their chores due today in chore order; members with none are left out. */
  members: readonly MemberDay[];
  /** Chores due today whose assignee is not a member. */
  unassigned: readonly Chore[];
}

export function todayPlan(doc: FamilyState, now: Date): TodayPlan {
  const today = localDateKey(now);
  const due = doc.chores.filter((c) => isDueToday(c, now));
  const members = doc.members.flatMap((member) => {
    const chores = due
      .filter((c) => c.assigneeId === member.id)
      .map((chore) => ({ chore, done: isDoneOn(doc.choreLog, chore.id, today) }));
    return chores.length === 0 ? [] : [{ member, chores, done: chores.filter((c) => c.done).length }];
  });
  return { members, unassigned: due.filter((c) => memberById(doc, c.assigneeId) === undefined) };
}

const DAY_LABELS = new Map<string, string>(WEEK_DAYS.map((d) => [d.id, d.label]));

/** How the chore repeats, as the chore list shows it. */
export function recurrenceText(chore: Chore): string {
  switch (chore.recurrence) {
    case "daily":
      return "Every day";
    case "weekly": {
      const days = choreDays(chore);
      return days.length === 0 ? "Weekly" : days.map((d) => DAY_LABELS.get(d) ?? d).join(", ");
    }
    case "once":
      return chore.dueDate ? `Due ${formatDate(chore.dueDate)}` : "One-time";
    default:
      return String(chore.recurrence);
  }
}

/** "Every day • 3 pts"; "pt" without the s at exactly one point. */
export function choreLine(chore: Chore): string {
  const points = pointsOf(chore);
  return `${recurrenceText(chore)} • ${points} ${points === 1 ? "pt" : "pts"}`;
}
