import type { DateText, DayId } from "./types";

export const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

// The Date constructor and Date.UTC read years 0-99 as 1900-1999; setFullYear and
// setUTCFullYear take the year as written. Parts out of range roll over as they do in the
// constructor (day 0 is the last day of the month before).

/** The local moment at these calendar and clock parts, the year as written. */
export function localDate(year: number, monthIndex: number, day: number, hours = 0, minutes = 0, seconds = 0): Date {
  const moment = new Date(2000, 0, 1);
  moment.setFullYear(year, monthIndex, day);
  moment.setHours(hours, minutes, seconds, 0);
  return moment;
}

/** The UTC moment at these calendar and clock parts, the year as written. */
export function utcDate(year: number, monthIndex: number, day: number, hours = 0, minutes = 0, seconds = 0): Date {
  const moment = new Date(0);
  moment.setUTCFullYear(year, monthIndex, day);
  moment.setUTCHours(hours, minutes, seconds, 0);
  return moment;
}

/** Local midnight of a YYYY-MM-DD calendar day, never read through UTC; null if not such a day. */
export function parseDateText(text: string): Date | null {
  const match = DATE_PATTERN.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = localDate(year, month - 1, day);
  // Rejects days that do not exist, such as 2023-02-30.
  return date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

/** The local calendar day of a moment, as YYYY-MM-DD (the year written with at least four digits). */
export function toDateText(moment: Date): DateText {
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/** The local date key of a moment: the name under which day-by-day records (the chore log) are filed. */
export const localDateKey: (moment: Date) => DateText = toDateText;

export interface WeekDay {
  id: DayId;
  label: string;
}

/** Every day picker's order: Monday first. */
export const WEEK_DAYS: readonly WeekDay[] = [
  { id: "mon", label: "Mon" },
  { id: "tue", label: "Tue" },
  { id: "wed", label: "Wed" },
  { id: "thu", label: "Thu" },
  { id: "fri", label: "Fri" },
  { id: "sat", label: "Sat" },
  { id: "sun", label: "Sun" },
];

// Indexed by Date.getDay(), which counts from Sunday.
const DAY_IDS_FROM_SUNDAY: readonly DayId[] = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

/** The day id of a moment's local weekday. */
export function dayIdOf(moment: Date): DayId {
  return DAY_IDS_FROM_SUNDAY[moment.getDay()] ?? "sun";
}

/** Today's local weekday; the clock is passed in. */
export function todayDayId(now: Date): DayId {
  return dayIdOf(now);
}
