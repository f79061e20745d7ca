// A small reader for the part of iCalendar that the month grid needs: VEVENT blocks with their
// SUMMARY, LOCATION, DTSTART and DTEND. Deliberately literal: values are kept verbatim (no
// unescaping), parameters such as TZID are not consulted, and recurrence is not expanded.

import type { FeedEvent } from "../state/types";

export interface ICalDate {
  /** YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS (local), YYYY-MM-DDTHH:MM:SSZ (UTC), or the value unchanged. */
  text: string;
  /** True only for a bare date. */
  allDay: boolean;
}

const ICAL_DATE = /^(\d{4})(\d{2})(\d{2})$/;
const ICAL_DATE_TIME = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/;

export function parseICalDate(value: string): ICalDate {
  const date = ICAL_DATE.exec(value);
  if (date) return { text: `${date[1]}-${date[2]}-${date[3]}`, allDay: true };
  const dateTime = ICAL_DATE_TIME.exec(value);
  if (dateTime) {
    const [, year, month, day, hours, minutes, seconds, zone] = dateTime;
    return { text: `${year}-${month}-${day}T${hours}:${minutes}:${seconds}${zone}`, allDay: false };
  }
  return { text: value, allDay: false };
}

/**
 * Where the value starts: the first colon outside double quotes. Outlook and Exchange quote
 * parameter values that hold colons (TZID="(UTC-05:00) Eastern Time"), so the first colon of
 * the line may sit inside a parameter.
 */
function valueColon(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') quoted = !quoted;
    else if (c === ":" && !quoted) return i;
  }
  return -1;
}

interface EventDraft {
  title: string;
  start: string;
  allDay: boolean;
  end?: string;
  location?: string;
}

function blankDraft(): EventDraft {
  return { title: "", start: "", allDay: false };
}

/**
 * Ids made from an event's content, so that two devices reading the same feed give its events the
 * same ids and their copies of the feed merge instead of holding every event twice. Identical events
 * are told apart by their order.
 */
class EventIds {
  private readonly seen = new Map<string, number>();

  next(feedId: string, event: EventDraft): string {
    const hash = fnv1a(
      [event.title, event.start, event.end ?? "", event.location ?? "", String(event.allDay)].join("\u0000"),
    );
    const occurrence = this.seen.get(hash) ?? 0;
    this.seen.set(hash, occurrence + 1);
    return `${feedId}-${hash}${occurrence === 0 ? "" : `-${occurrence}`}`;
  }
}

/** 64-bit FNV-1a of the text's UTF-16 code units, in hex: short, stable, and enough to tell events apart. */
function fnv1a(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (let i = 0; i < text.length; i++) {
    hash ^= BigInt(text.charCodeAt(i));
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, "0");
}

/**
 * The events of a feed in the order they stand in it. Never fails: lines it does not understand
 * are skipped, and an event lacking a title or a start is dropped.
 */
export function parseICalFeed(text: string, feedId: string, makeId?: () => string): FeedEvent[] {
  const lines = text.replace(/\r?\n[ \t]/g, "").split(/\r?\n/);
  const events: FeedEvent[] = [];
  const contentIds = new EventIds();
  let current: EventDraft | null = null;

  for (const line of lines) {
    if (line === "BEGIN:VEVENT") {
      current = blankDraft();
      continue;
    }
    if (line === "END:VEVENT") {
      if (current && current.title !== "" && current.start !== "") {
        events.push({
          id: makeId ? makeId() : contentIds.next(feedId, current),
          feedId,
          title: current.title,
          start: current.start,
          ...(current.end === undefined ? {} : { end: current.end }),
          allDay: current.allDay,
          ...(current.location === undefined ? {} : { location: current.location }),
        });
      }
      current = null;
      continue;
    }
    if (!current) continue;

    const colon = valueColon(line);
    if (colon === -1) continue;
    const property = line.slice(0, colon);
    const value = line.slice(colon + 1);
    const semicolon = property.indexOf(";");
    const name = semicolon === -1 ? property : property.slice(0, semicolon);

    // Lines of nested components (a VALARM) land here too, as if they were the event's own.
    switch (name) {
      case "SUMMARY":
        current.title = value;
        break;
      case "LOCATION":
        current.location = value;
        break;
      case "DTSTART": {
        const start = parseICalDate(value);
        current.start = start.text;
        current.allDay = start.allDay;
        break;
      }
      case "DTEND":
        current.end = parseICalDate(value).text;
        break;
    }
  }
  return events;
}
