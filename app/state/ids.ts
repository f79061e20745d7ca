/**
 * A new record id: up to eight base-36 digits of a random fraction, then the last four
 * base-36 digits of the clock in milliseconds. Ids are only ever compared for equality.
 */
export function newId(now: number = Date.now(), random: () => number = Math.random): string {
  const randomPart = random().toString(36).slice(2, 10);
  return randomPart + now.toString(36).slice(-4);
}
