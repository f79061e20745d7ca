// Figures of the home dashboard. Each is a pure function of the document and, where "today"
// matters, of a clock reading passed in, so the dashboard can be tested at any date and zone.

import { todayPlan } from "../chores/chores";
import { totalOwed, usesPocketMoney } from "../chores/ledger";
import { monthFigures } from "../finances/budget";
import { upcomingList } from "../reminders/reminders";
import { localDate, todayDayId } from "../state/dates";
import { formatMoney } from "../state/format";
import { toDollars } from "../state/money";
import type { Activity, FamilyState, Member, Reminder } from "../state/types";

const DAY_MS = 24 * 60 * 60 * 1000;

/** Stored numbers may arrive as text or be missing in older documents; those read as 0. */
function readNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** "2 members - 0 activities - 1 goal"; null while the family has no members. */
export function bannerSummary(doc: FamilyState): string | null {
  const members = doc.members.length;
  if (members === 0) return null;
  return [
    counted(members, "member", "members"),
    counted(doc.activities.length, "activity", "activities"),
    counted(doc.goals.length, "goal", "goals"),
  ].join(" - ");
}

/** Activities on today's weekday, by time as written (no time first); ties keep document order. */
export function todaysActivities(doc: FamilyState, now: Date): Activity[] {
  const today = todayDayId(now);
  // Array sort is stable, which keeps document order among equal times.
  return doc.activities
    .filter((a) => a.day === today)
    .sort((a, b) => {
      const [x, y] = [a.time || "", b.time || ""];
      return x < y ? -1 : x > y ? 1 : 0;
    });
}

export function openReminderCount(doc: FamilyState): number {
  return doc.reminders.filter((r) => !r.done).length;
}

/** The four open reminders due first, overdue ones included; repeats are not looked at. */
export function upcomingReminders(doc: FamilyState): Reminder[] {
  return upcomingList(doc).slice(0, 4);
}

/** Whole percent, halves rounded up; 0 without goals. */
export function averageGoalProgress(doc: FamilyState): number {
  if (doc.goals.length === 0) return 0;
  const total = doc.goals.reduce((sum, g) => sum + readNumber(g.progress), 0);
  return Math.round(total / doc.goals.length);
}

export interface UpcomingBirthday {
  member: Member;
  /** Calendar days from today; 0 is today. */
  days: number;
  /** The age reached on that birthday; 0 or less for a birth date still to come. */
  age: number;
}

const BIRTH_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/** Birthdays within the next 30 days, soonest first; ties keep document order. */
export function upcomingBirthdays(doc: FamilyState, now: Date): UpcomingBirthday[] {
  const today = localDate(now.getFullYear(), now.getMonth(), now.getDate());
  const found: UpcomingBirthday[] = [];
  for (const member of doc.members) {
    const match = BIRTH_DATE.exec(member.birthDate ?? "");
    if (!match) continue;
    const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
    // Local dates roll a day the month lacks into the next month: 29 February becomes 1 March.
    let next = localDate(today.getFullYear(), month - 1, day);
    if (next < today) next = localDate(today.getFullYear() + 1, month - 1, day);
    // Rounded because a daylight-saving change makes a day 23 or 25 hours long.
    const days = Math.round((next.getTime() - today.getTime()) / DAY_MS);
    if (days <= 30) found.push({ member, days, age: next.getFullYear() - year });
  }
  return found.sort((a, b) => a.days - b.days);
}

/** The month's budget and spending, as the dashboard's tile shows them. */
export function budgetThisMonth(doc: FamilyState, now: Date): { budget: string; spent: string } {
  const figures = monthFigures(doc, now);
  return { budget: formatMoney(toDollars(figures.budget)), spent: formatMoney(toDollars(figures.spending)) };
}

export interface ChoresSummary {
  /** Chores of members due today, and how many of them are ticked. */
  due: number;
  done: number;
  /** Pocket money the family owes its members; null while it has none. */
  owed: string | null;
}

/** The chores card: today's progress and what is owed; null for a family without chores or pocket money. */
export function choresSummary(doc: FamilyState, now: Date): ChoresSummary | null {
  const pocketMoney = usesPocketMoney(doc);
  if (doc.chores.length === 0 && !pocketMoney) return null;
  const plan = todayPlan(doc, now);
  return {
    due: plan.members.reduce((sum, day) => sum + day.chores.length, 0),
    done: plan.members.reduce((sum, day) => sum + day.done, 0),
    owed: pocketMoney ? formatMoney(toDollars(totalOwed(doc))) : null,
  };
}
