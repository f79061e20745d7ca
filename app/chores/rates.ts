// Pocket money rates: cents per chore point, for the family and, overriding it, per member. Every
// change is a record of its own, in force from the day it was made, so an earning is always priced
// at the rate of its own day and two devices setting rates never overwrite each other's record.

import { localDateKey } from "../state/dates";
import { newId } from "../state/ids";
import type { ChoreLogEntry, DateText, FamilyState, LedgerEntry, PocketRate } from "../state/types";
import { earningId, pocketMoneyOf, withPocketMoney } from "./ledger";

/** A stored rate as whole cents, 0 or more; anything else reads as no pocket money. */
function rateCents(value: unknown): number {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : 0;
}

/** Later day first, then the later setting, then the id: every device picks the same record. */
function isLater(a: PocketRate, b: PocketRate): boolean {
  if (a.from !== b.from) return a.from > b.from;
  if (a.setAt !== b.setAt) return a.setAt > b.setAt;
  return a.id > b.id;
}

/** The record in force on the day: the family's (memberId undefined) or one member's. */
function inForce(rates: readonly PocketRate[], memberId: string | undefined, date: DateText): PocketRate | undefined {
  let found: PocketRate | undefined;
  for (const rate of rates) {
    if (rate.memberId !== memberId || !(rate.from <= date)) continue;
    if (!found || isLater(rate, found)) found = rate;
  }
  return found;
}

export function familyRateOn(doc: FamilyState, date: DateText): number {
  return rateCents(inForce(pocketMoneyOf(doc).rates, undefined, date)?.centsPerPoint);
}

/** A member's own rate on the day, or null when the family's applies to them. */
export function ownRateOn(doc: FamilyState, memberId: string, date: DateText): number | null {
  const own = inForce(pocketMoneyOf(doc).rates, memberId, date);
  return own?.centsPerPoint === undefined ? null : rateCents(own.centsPerPoint);
}

/** Cents per point that the member earns on the day. */
export function rateOn(doc: FamilyState, memberId: string, date: DateText): number {
  return ownRateOn(doc, memberId, date) ?? familyRateOn(doc, date);
}

/** What the rates should be from today: the family's, and each member's own (null: the family's). */
export interface RateChanges {
  /** Absent: the family's rate is left as it is. */
  family?: number;
  members: ReadonlyMap<string, number | null>;
}

/**
 * Only the rates the user changed in the dialog, from what it showed when it opened: saving must not
 * set back a rate that another device changed while the dialog was open.
 */
export function changedRates(opened: RateChanges, chosen: RateChanges): RateChanges {
  return {
    ...(chosen.family !== opened.family ? { family: chosen.family } : {}),
    members: new Map([...chosen.members].filter(([id, own]) => own !== (opened.members.get(id) ?? null))),
  };
}

/** Records the rates that differ from those in force today; the same document when none do. */
export function setRates(doc: FamilyState, changes: RateChanges, now: Date): FamilyState {
  const today = localDateKey(now);
  const record = (memberId: string | undefined, centsPerPoint: number | null): PocketRate => ({
    id: newId(),
    ...(memberId === undefined ? {} : { memberId }),
    ...(centsPerPoint === null ? {} : { centsPerPoint }),
    from: today,
    setAt: now.toISOString(),
  });
  const added: PocketRate[] = [];
  if (changes.family !== undefined && changes.family !== familyRateOn(doc, today)) {
    added.push(record(undefined, changes.family));
  }
  for (const [memberId, own] of changes.members) {
    if (own !== ownRateOn(doc, memberId, today)) added.push(record(memberId, own));
  }
  if (added.length === 0) return doc;
  return withPocketMoney(doc, { rates: [...pocketMoneyOf(doc).rates, ...added] });
}

/** The points' worth at the rate, to the nearest cent (a chore may be worth half a point). */
export function pointsWorth(points: number, centsPerPoint: number): number {
  const cents = Math.round(Number((points * centsPerPoint).toPrecision(15)));
  return Number.isFinite(cents) && cents > 0 ? cents : 0;
}

/** What a tick earns at the rate of its day; null when it earns nothing, as before any rate is set. */
export function earningFor(doc: FamilyState, tick: ChoreLogEntry, title: string): LedgerEntry | null {
  const cents = pointsWorth(tick.points, rateOn(doc, tick.memberId, tick.date));
  if (cents === 0) return null;
  return {
    id: earningId(tick.choreId, tick.date),
    memberId: tick.memberId,
    kind: "earned",
    cents,
    date: tick.date,
    note: title,
    recordedBy: tick.memberId,
    choreId: tick.choreId,
  };
}
