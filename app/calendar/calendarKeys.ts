import { formatTime12h } from "../state/format";
import type { CalendarEvent } from "./calendarEvents";

const WEEK = 7;
const CELLS = 42;

/**
 * Where a key press moves the focus in the six-week grid (cells 0 to 41, a week per row), or null
 * for a key the grid leaves alone. Moves stop at the grid's edges.
 */
export function gridMove(index: number, key: string, ctrlKey = false): number | null {
  const rowStart = index - (index % WEEK);
  const target = (() => {
    switch (key) {
      case "ArrowLeft":
        return index - 1;
      case "ArrowRight":
        return index + 1;
      case "ArrowUp":
        return index - WEEK;
      case "ArrowDown":
        return index + WEEK;
      case "Home":
        return ctrlKey ? 0 : rowStart;
      case "End":
        return ctrlKey ? CELLS - 1 : rowStart + WEEK - 1;
      default:
        return null;
    }
  })();
  if (target === null) return null;
  return Math.min(CELLS - 1, Math.max(0, target));
}

/**
 * What a screen reader says after a day's visible number: the month, year and weekday, then every
 * entry of the day (the cell shows at most three).
 */
export function daySpeech(day: Date, events: readonly CalendarEvent[]): string {
  const month = day.toLocaleDateString(undefined, { month: "long", year: "numeric" });
  const weekday = day.toLocaleDateString(undefined, { weekday: "long" });
  const head = ` ${month}, ${weekday}`;
  if (events.length === 0) return head;
  const entries = events.map((event) => (event.time ? `${formatTime12h(event.time)} ${event.title}` : event.title));
  return `${head}, ${events.length} ${events.length === 1 ? "entry" : "entries"}: ${entries.join("; ")}`;
}
