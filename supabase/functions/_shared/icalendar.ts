// An iCalendar (RFC 5545) writer for published calendars: text escaped, lines folded at 75 octets, all-day
// dates, instants in UTC and local times with a VTIMEZONE. Pure, with no Deno or Node APIs, so that the
// edge function and the unit tests share it.

/** When an event happens. */
export type EventTime =
  /** A whole day, YYYY-MM-DD. */
  | { kind: "date"; date: string }
  /** An instant, written in UTC. */
  | { kind: "instant"; at: Date }
  /** A whole day each year from `date` (YYYY-MM-DD). */
  | { kind: "yearly"; date: string }
  /** Each week from `date` (YYYY-MM-DD) at `time` (HH:MM, or none for the whole day) in the calendar's zone, up to `until`. */
  | { kind: "weekly"; date: string; time: string | undefined; until: Date };

export interface CalendarEvent {
  uid: string;
  summary: string;
  description?: string;
  location?: string;
  time: EventTime;
  /** Length of a timed event; an event without one is a moment. */
  durationMinutes?: number;
  sequence: number;
  /** When the event last changed: its DTSTAMP and LAST-MODIFIED. */
  modified: Date;
}

export interface Calendar {
  name: string;
  /** IANA zone of the weekly events' wall-clock times. */
  timeZone: string;
  /** The span the VTIMEZONE must cover. */
  from: Date;
  to: Date;
  events: readonly CalendarEvent[];
}

/** TEXT as RFC 5545 writes it: backslash, semicolon, comma and line breaks escaped, other controls dropped. */
export function escapeText(text: string): string {
  return (
    text
      .replace(/\\/g, "\\\\")
      .replace(/;/g, "\\;")
      .replace(/,/g, "\\,")
      .replace(/\r\n?|\n/g, "\\n")
      // biome-ignore lint/suspicious/noControlCharactersInRegex: controls other than tab are not allowed in TEXT
      .replace(/[\u0000-\u0008\u000a-\u001f\u007f]/g, "")
  );
}

/** Octets of one code point in UTF-8. */
function utf8Size(codePoint: number): number {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

/**
 * One content line folded so that no line is longer than 75 octets (CRLF excluded): continuation lines start
 * with a space, and a break never falls inside a character's UTF-8 sequence or between a surrogate pair.
 */
export function foldLine(line: string): string {
  // Most lines are short ASCII: nothing to count.
  if (line.length <= 75 && !/[^ -~\t]/.test(line)) return line;
  const parts: string[] = [];
  let start = 0;
  let octets = 0;
  let limit = 75;
  for (let i = 0; i < line.length; ) {
    const codePoint = line.codePointAt(i) ?? 0;
    const units = codePoint > 0xffff ? 2 : 1;
    const size = utf8Size(codePoint);
    if (octets + size > limit) {
      parts.push(line.slice(start, i));
      start = i;
      octets = 0;
      // The leading space of a continuation line counts towards its 75.
      limit = 74;
    }
    octets += size;
    i += units;
  }
  parts.push(line.slice(start));
  return parts.join("\r\n ");
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** 20250310T183000Z */
export function utcStamp(at: Date): string {
  return (
    `${pad(at.getUTCFullYear(), 4)}${pad(at.getUTCMonth() + 1)}${pad(at.getUTCDate())}` +
    `T${pad(at.getUTCHours())}${pad(at.getUTCMinutes())}${pad(at.getUTCSeconds())}Z`
  );
}

/** 2025-03-10 → 20250310 */
export function compactDate(date: string): string {
  return date.replace(/-/g, "");
}

/** The day after YYYY-MM-DD, for an all-day event's exclusive end. */
export function nextDay(date: string): string {
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  const next = new Date(Date.UTC(year, month - 1, day + 1));
  return `${pad(next.getUTCFullYear(), 4)}-${pad(next.getUTCMonth() + 1)}-${pad(next.getUTCDate())}`;
}

function eventLines(event: CalendarEvent, timeZone: string): string[] {
  const lines = [
    "BEGIN:VEVENT",
    `UID:${escapeText(event.uid)}`,
    `DTSTAMP:${utcStamp(event.modified)}`,
    `LAST-MODIFIED:${utcStamp(event.modified)}`,
    `SEQUENCE:${event.sequence}`,
  ];
  const { time } = event;
  const duration = event.durationMinutes ? [`DURATION:PT${event.durationMinutes}M`] : [];
  switch (time.kind) {
    case "date":
      lines.push(`DTSTART;VALUE=DATE:${compactDate(time.date)}`, `DTEND;VALUE=DATE:${compactDate(nextDay(time.date))}`);
      break;
    case "yearly":
      lines.push(
        `DTSTART;VALUE=DATE:${compactDate(time.date)}`,
        `DTEND;VALUE=DATE:${compactDate(nextDay(time.date))}`,
        "RRULE:FREQ=YEARLY",
      );
      break;
    case "instant":
      lines.push(`DTSTART:${utcStamp(time.at)}`, ...duration);
      break;
    case "weekly":
      if (time.time === undefined) {
        lines.push(
          `DTSTART;VALUE=DATE:${compactDate(time.date)}`,
          `DTEND;VALUE=DATE:${compactDate(nextDay(time.date))}`,
        );
      } else {
        lines.push(`DTSTART;TZID=${timeZone}:${compactDate(time.date)}T${time.time.replace(":", "")}00`, ...duration);
      }
      lines.push(`RRULE:FREQ=WEEKLY;UNTIL=${utcStamp(time.until)}`);
      break;
  }
  lines.push(`SUMMARY:${escapeText(event.summary)}`);
  if (event.location) lines.push(`LOCATION:${escapeText(event.location)}`);
  if (event.description) lines.push(`DESCRIPTION:${escapeText(event.description)}`);
  lines.push("END:VEVENT");
  return lines;
}

const wallClocks = new Map<string, Intl.DateTimeFormat>();

// Making a formatter costs far more than using one, and a VTIMEZONE probes a year day by day.
function wallClock(timeZone: string): Intl.DateTimeFormat {
  let format = wallClocks.get(timeZone);
  if (format === undefined) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    });
    wallClocks.set(timeZone, format);
  }
  return format;
}

/** The zone's offset from UTC at `at`, in minutes east. */
export function zoneOffsetMinutes(timeZone: string, at: Date): number {
  const parts = wallClock(timeZone).formatToParts(at);
  const part = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  const wall = Date.UTC(part("year"), part("month") - 1, part("day"), part("hour"), part("minute"), part("second"));
  return Math.round((wall - Math.floor(at.getTime() / 1000) * 1000) / 60_000);
}

function offsetText(minutes: number): string {
  const sign = minutes < 0 ? "-" : "+";
  const size = Math.abs(minutes);
  return `${sign}${pad(Math.floor(size / 60))}${pad(size % 60)}`;
}

/** Wall-clock time as DATE-TIME without zone: 20250330T030000 */
function wallStamp(at: Date, offsetMinutes: number): string {
  return utcStamp(new Date(at.getTime() + offsetMinutes * 60_000)).slice(0, -1);
}

const HOUR = 3_600_000;

/**
 * A VTIMEZONE for `timeZone` over [from, to]: one observance for each span of one offset, found by probing
 * the platform's zone data, so that readers place the weekly events without knowing the zone's name.
 */
export function timeZoneLines(timeZone: string, from: Date, to: Date): string[] {
  const transitions: { at: Date; before: number; after: number }[] = [];
  let before = zoneOffsetMinutes(timeZone, from);
  // Week by week: no zone changes its offset twice within a week.
  for (let probe = from.getTime(); probe < to.getTime(); probe += 7 * 24 * HOUR) {
    const next = Math.min(probe + 7 * 24 * HOUR, to.getTime());
    const after = zoneOffsetMinutes(timeZone, new Date(next));
    if (after === before) continue;
    // The change lies in (probe, next]: narrow it to the minute.
    let low = probe;
    let high = next;
    while (high - low > 60_000) {
      const middle = low + Math.floor((high - low) / 120_000) * 60_000;
      if (zoneOffsetMinutes(timeZone, new Date(middle)) === before) low = middle;
      else high = middle;
    }
    transitions.push({ at: new Date(high), before, after });
    before = after;
  }
  const offsets = [zoneOffsetMinutes(timeZone, from), ...transitions.map((t) => t.after)];
  const standard = Math.min(...offsets);
  const start = zoneOffsetMinutes(timeZone, from);
  const observances = [{ at: new Date(from.getTime() - 24 * HOUR), before: start, after: start }, ...transitions];
  const lines = ["BEGIN:VTIMEZONE", `TZID:${timeZone}`];
  for (const { at, before: offsetFrom, after: offsetTo } of observances) {
    const kind = offsetTo > standard ? "DAYLIGHT" : "STANDARD";
    lines.push(
      `BEGIN:${kind}`,
      `DTSTART:${wallStamp(at, offsetFrom)}`,
      `TZOFFSETFROM:${offsetText(offsetFrom)}`,
      `TZOFFSETTO:${offsetText(offsetTo)}`,
      `END:${kind}`,
    );
  }
  lines.push("END:VTIMEZONE");
  return lines;
}

/** The whole calendar as text, CRLF line ends, ready to serve as text/calendar. */
export function writeCalendar(calendar: Calendar): string {
  const name = escapeText(calendar.name);
  const lines = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//Kinloom//Family calendar//EN",
    "CALSCALE:GREGORIAN",
    "METHOD:PUBLISH",
    `NAME:${name}`,
    `X-WR-CALNAME:${name}`,
    `X-WR-TIMEZONE:${calendar.timeZone}`,
    "REFRESH-INTERVAL;VALUE=DURATION:PT1H",
    "X-PUBLISHED-TTL:PT1H",
  ];
  if (calendar.events.some((event) => event.time.kind === "weekly" && event.time.time !== undefined)) {
    lines.push(...timeZoneLines(calendar.timeZone, calendar.from, calendar.to));
  }
  for (const event of calendar.events) lines.push(...eventLines(event, calendar.timeZone));
  lines.push("END:VCALENDAR");
  return `${lines.map(foldLine).join("\r\n")}\r\n`;
}
