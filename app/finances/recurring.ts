// Posts the copies of recurring transactions. Whether a cycle already has its copy is read from
// the transactions themselves (the copy's template id and date), so the pass keeps no state of its
// own and running it twice on one day posts nothing the second time.

import { DATE_PATTERN, utcDate } from "../state/dates";
import type { DateText, FamilyState, Transaction } from "../state/types";

const DAY_MS = 24 * 60 * 60 * 1000;

// Calendar arithmetic runs on UTC dates: they have no daylight-saving gaps, so adding days and
// reading back year, month and day is exact in every zone. Only "today" comes from the local clock.
function calendarDay(year: number, monthIndex: number, day: number): Date {
  return utcDate(year, monthIndex, day);
}

function dateTextOf(day: Date): DateText {
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(day.getUTCFullYear(), 4)}-${pad(day.getUTCMonth() + 1)}-${pad(day.getUTCDate())}`;
}

function readDate(text: unknown): Date | null {
  const match = typeof text === "string" ? DATE_PATTERN.exec(text) : null;
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = calendarDay(year, month - 1, day);
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day ? date : null;
}

function daysInMonth(year: number, monthIndex: number): number {
  return calendarDay(year, monthIndex + 1, 0).getUTCDate();
}

/** The date of the template's cycle that holds today, or null for an unknown recurrence. */
function cycleDate(template: Transaction, own: Date, today: Date): DateText | null {
  const [year, month] = [today.getUTCFullYear(), today.getUTCMonth()];
  switch (template.recurring) {
    case "monthly":
      return dateTextOf(calendarDay(year, month, Math.min(own.getUTCDate(), daysInMonth(year, month))));
    case "yearly":
      // Not clamped: 29 February in a common year runs over into 1 March.
      return dateTextOf(calendarDay(year, own.getUTCMonth(), own.getUTCDate()));
    case "weekly":
      // The week runs from Sunday to Saturday.
      return dateTextOf(new Date(today.getTime() + (own.getUTCDay() - today.getUTCDay()) * DAY_MS));
    default:
      return null;
  }
}

/** A template posts copies; a copy marked recurring later does not. */
function isTemplate(t: Transaction): boolean {
  return t.recurring !== undefined && t.recurringFromId === undefined;
}

/**
 * Appends, for every template whose current cycle's date has come, a copy dated on it, unless that
 * date is the template's own or the cycle already has its copy. Returns the same document when no
 * copy is due. `today` is read by the local clock.
 */
/**
 * A copy's id follows from its template and its date, so that two devices posting the same copy
 * make the same record, which their merged documents then hold once.
 */
export function recurringCopyId(templateId: string, date: string): string {
  return `${templateId}@${date}`;
}

export function postRecurringTransactions(
  doc: FamilyState,
  today: Date,
  makeId: (templateId: string, date: string) => string = recurringCopyId,
): FamilyState {
  const day = calendarDay(today.getFullYear(), today.getMonth(), today.getDate());
  const todayText = dateTextOf(day);
  const before = doc.finances.transactions;
  const copies: Transaction[] = [];
  // The copies already posted, read once and only when some template is due.
  let posted: Set<string> | null = null;
  const isPosted = (templateId: string, date: string) => {
    posted ??= new Set(before.flatMap((t) => (t.recurringFromId ? [`${t.recurringFromId}\u0000${t.date}`] : [])));
    return posted.has(`${templateId}\u0000${date}`);
  };

  for (const template of before) {
    if (!isTemplate(template)) continue;
    const own = readDate(template.date);
    if (!own) continue;
    const target = cycleDate(template, own, day);
    if (target === null || target > todayText || target === template.date) continue;
    if (isPosted(template.id, target)) continue;
    const { recurring: _template, ...fields } = template;
    copies.push({ ...fields, id: makeId(template.id, target), date: target, recurringFromId: template.id });
  }

  if (copies.length === 0) return doc;
  return { ...doc, finances: { ...doc.finances, transactions: [...before, ...copies] } };
}
