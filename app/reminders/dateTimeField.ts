// A local date-and-time field ("YYYY-MM-DDTHH:MM") against the stored instant (UTC text). The
// field speaks local wall-clock time, the document speaks instants; these two convert between
// them through the local calendar only, never by adding offsets by hand, so a value shown,
// saved and shown again reads the same in every time zone.

import type { DateTimeText } from "../state/types";

const FIELD_PATTERN = /^(\d{4,6})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,3})?)?$/;

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The local date and time of an instant, to the minute; empty for unreadable text. */
export function toDateTimeField(datetime: DateTimeText | undefined): string {
  const moment = new Date(datetime ?? "");
  if (!datetime || Number.isNaN(moment.getTime())) return "";
  const date = `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
  return `${date}T${pad(moment.getHours())}:${pad(moment.getMinutes())}`;
}

/**
 * The instant at a field's local date and time, in the stored UTC form; null when the field is
 * incomplete or names no real day. A wall-clock time skipped by a daylight-saving change lands
 * where the platform puts it (usually an hour later).
 */
export function fromDateTimeField(value: string): DateTimeText | null {
  const match = FIELD_PATTERN.exec(value);
  if (!match) return null;
  const [year, month, day, hours, minutes] = match.slice(1, 6).map(Number) as [number, number, number, number, number];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59) return null;
  // setFullYear rather than the constructor, which would read years 0-99 as 1900-1999.
  const moment = new Date(2000, 0, 1);
  moment.setFullYear(year, month - 1, day);
  if (moment.getMonth() !== month - 1) return null;
  moment.setHours(hours, minutes, 0, 0);
  return Number.isNaN(moment.getTime()) ? null : moment.toISOString();
}

/** The local date and time a minute-precise hour after now, as the stored instant. */
export function anHourFrom(now: Date): DateTimeText {
  const later = new Date(now.getTime() + 60 * 60 * 1000);
  later.setSeconds(0, 0);
  return later.toISOString();
}
