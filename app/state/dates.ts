import type { DateText, DayId } from "./types";

export const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local midnight of a YYYY-MM-DD calendar day, never read through UTC; null if not such a day. */
export function parseDateText(text: string): Date | null {
  const match = DATE_PATTERN.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  // Rejects days that do not exist, such as 2023-02-30.
  return date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

/** The local calendar day of a moment, as YYYY-MM-DD. */
export function toDateText(moment: Date): DateText {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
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
