// Amounts are stored as dollars, but summed and compared in whole cents: binary fractions make
// 10.01 + 12.23 come out as 22.240000000000002, which reads as over a 22.24 budget, and leave
// nets such as -1.8e-15 where the answer is 0. Dollars come back only for display and export.

/**
 * The nearest whole number of cents; halves go away from zero. A missing, unreadable or
 * unbounded amount counts as 0, like every stored number read elsewhere.
 */
export function toCents(amount: unknown): number {
  const dollars = Number(amount ?? 0);
  if (!Number.isFinite(dollars)) return 0;
  // Fifteen significant digits drop the noise of the multiplication (10.01 × 100 is
  // 1000.9999999999999), so an amount rounds as the decimal it was typed as.
  const cents = Math.round(Number((Math.abs(dollars) * 100).toPrecision(15)));
  if (!Number.isFinite(cents) || cents === 0) return 0;
  return dollars < 0 ? -cents : cents;
}

export function sumCents(amounts: Iterable<unknown>): number {
  let total = 0;
  for (const amount of amounts) total += toCents(amount);
  return total;
}

/** Dollars for display; never -0, which would show as "$-0". */
export function toDollars(cents: number): number {
  return cents === 0 ? 0 : cents / 100;
}

/** part ÷ whole as a whole percentage, halves up, in integer arithmetic so 57.5 stays 57.5. */
export function wholePercent(part: number, whole: number): number {
  return Math.floor((200 * part + whole) / (2 * whole));
}

// A fixed locale and no grouping: export files read the same on every machine.
const plainDecimal = new Intl.NumberFormat("en-US", { useGrouping: false, maximumFractionDigits: 2 });

/** Cents as a plain decimal number of dollars in its shortest form: 12, 12.5, 0.3, never 1e+21. */
export function centsText(cents: number): string {
  return plainDecimal.format(toDollars(cents));
}

/** Most a typed amount may be: ten million dollars, far past any family's sum and safe to add up. */
const MAX_TYPED_CENTS = 1_000_000_000;

/**
 * Dollars typed by a person ("12", "12.5", "0.10", ".5") as whole cents, read digit by digit so no
 * binary fraction comes between; null for anything else, more than two decimals included.
 */
export function parseCents(text: string): number | null {
  const match = /^(\d*)(?:\.(\d{0,2}))?$/.exec(text.trim());
  if (!match || (match[1] === "" && !match[2])) return null;
  const cents = Number(match[1] || "0") * 100 + Number((match[2] ?? "").padEnd(2, "0"));
  return cents <= MAX_TYPED_CENTS ? cents : null;
}

/** Cents as dollars for a number field: "12", "12.50", "0.05". */
export function centsInput(cents: number): string {
  const whole = Math.trunc(Math.abs(cents) / 100);
  const rest = Math.abs(cents) % 100;
  return `${cents < 0 ? "-" : ""}${whole}${rest === 0 ? "" : `.${String(rest).padStart(2, "0")}`}`;
}
