import { DATE_PATTERN, parseDateText } from "./dates";
import { toCents, toDollars } from "./money";

/** "13:45" → "1:45 pm"; text that is not hours and minutes comes back unchanged. */
export function formatTime12h(time: string | undefined): string {
  if (!time) return "";
  const [hoursText = "", minutesText = ""] = time.split(":");
  const hours = Number(hoursText);
  const minutes = Number(minutesText);
  if (!time.includes(":") || Number.isNaN(hours) || Number.isNaN(minutes)) return time;
  const suffix = hours >= 12 ? "pm" : "am";
  const hour = ((hours + 11) % 12) + 1;
  return `${hour}:${String(minutes).padStart(2, "0")} ${suffix}`;
}

const moneyFormat = new Intl.NumberFormat(undefined, { minimumFractionDigits: 0, maximumFractionDigits: 2 });

/**
 * Dollars in the user's locale: $1,234.5, $20, $-50; anything unreadable counts as 0. Shown to the
 * cent, so a remainder below half a cent (a negative one included) shows as $0, never $-0.
 */
export function formatMoney(amount: number | string | null | undefined): string {
  return `$${moneyFormat.format(toDollars(toCents(amount)))}`;
}

const dateFormat = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", year: "numeric" });
const dateTimeFormat = new Intl.DateTimeFormat(undefined, {
  month: "short",
  day: "numeric",
  hour: "numeric",
  minute: "2-digit",
});

/** A date names its own calendar day; a date-time names its local day. */
function readMoment(text: string): Date | null {
  if (DATE_PATTERN.test(text)) return parseDateText(text);
  const moment = new Date(text);
  return Number.isNaN(moment.getTime()) ? null : moment;
}

/** "Mar 7, 2024" in the user's locale; unreadable text comes back unchanged. */
export function formatDate(text: string | undefined): string {
  if (!text) return "";
  const moment = readMoment(text);
  return moment ? dateFormat.format(moment) : text;
}

/** "Mar 7, 3:05 PM" in local time and the user's locale; unreadable text comes back unchanged. */
export function formatDateTime(text: string | undefined): string {
  if (!text) return "";
  const moment = readMoment(text);
  return moment ? dateTimeFormat.format(moment) : text;
}
