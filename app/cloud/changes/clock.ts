// A hybrid logical clock: wall-clock milliseconds, a counter for edits within one millisecond (or
// while the wall clock lags behind a time already seen), and the device, written as one text that
// sorts in time order. Every stamp a device makes is later than every stamp it has seen, so an edit
// made after seeing another always counts as the later one, whatever the devices' clocks say.

import type { ClockReading } from "../../state/householdLink";

export type { ClockReading } from "../../state/householdLink";

export const CLOCK_START: ClockReading = { ms: 0, counter: 0 };

const STAMP = /^(\d{13})-(\d{4})-([A-Za-z0-9_-]{1,64})$/;

export function formatStamp(reading: ClockReading, device: string): string {
  return `${String(reading.ms).padStart(13, "0")}-${String(reading.counter).padStart(4, "0")}-${device}`;
}

export function parseStamp(stamp: string): ClockReading | null {
  const match = STAMP.exec(stamp);
  return match ? { ms: Number(match[1]), counter: Number(match[2]) } : null;
}

/** The clock after making a stamp at wall-clock time `now`. */
export function tick(clock: ClockReading, now: number): ClockReading {
  if (now > clock.ms) return { ms: now, counter: 0 };
  // Four digits of counter; past them the clock steps into the next millisecond.
  return clock.counter < 9999 ? { ms: clock.ms, counter: clock.counter + 1 } : { ms: clock.ms + 1, counter: 0 };
}

/** The clock after seeing another device's stamp: never behind it. */
export function observe(clock: ClockReading, stamp: string): ClockReading {
  const seen = parseStamp(stamp);
  if (!seen) return clock;
  if (seen.ms > clock.ms || (seen.ms === clock.ms && seen.counter > clock.counter)) return seen;
  return clock;
}
