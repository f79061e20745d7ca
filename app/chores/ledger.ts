// Pocket money: a ledger of entries per member, whose balance is always the sum of the entries.
// Nothing keeps a running total, so entries added on two devices merge record by record and the
// balances come out the same everywhere.

import { newId } from "../state/ids";
import { removeById, upsertById } from "../state/lists";
import type { DateText, FamilyState, LedgerEntry, LedgerKind, Member, PocketMoney } from "../state/types";

export const LEDGER_KINDS: readonly { value: LedgerKind; label: string }[] = [
  { value: "earned", label: "Earned" },
  { value: "bonus", label: "Bonus" },
  { value: "deduction", label: "Deduction" },
  { value: "payout", label: "Payout" },
  { value: "adjustment", label: "Adjustment" },
];

/**
 * The document's pocket money. A document from before it has none; a copy adopted whole from the
 * cloud has not been through the load's repair, so a list it lacks reads as empty.
 */
export function pocketMoneyOf(doc: FamilyState): PocketMoney {
  const stored = doc.pocketMoney;
  if (stored && Array.isArray(stored.rates) && Array.isArray(stored.ledger)) return stored;
  return {
    ...stored,
    rates: Array.isArray(stored?.rates) ? stored.rates : [],
    ledger: Array.isArray(stored?.ledger) ? stored.ledger : [],
  };
}

/** Whether the family has started with pocket money: a rate was set or an entry recorded. */
export function usesPocketMoney(doc: FamilyState): boolean {
  const { rates, ledger } = pocketMoneyOf(doc);
  return rates.length > 0 || ledger.length > 0;
}

/** The document with these lists; other fields of the record (a newer version's) are kept. */
export function withPocketMoney(doc: FamilyState, change: Partial<PocketMoney>): FamilyState {
  return { ...doc, pocketMoney: { ...pocketMoneyOf(doc), ...change } };
}

/** A hundred million dollars: no family's entry comes near, and a million such entries still add up exactly. */
const MAX_ENTRY_CENTS = 10_000_000_000;

/** An entry's amount as whole cents; a fraction or an overflow written elsewhere cannot unbalance a sum. */
export function entryCents(entry: Pick<LedgerEntry, "cents">): number {
  const cents = Math.round(Number(entry.cents));
  return Number.isFinite(cents) && Math.abs(cents) <= MAX_ENTRY_CENTS ? cents : 0;
}

// By the ledger's own array: every change makes a new one, an unchanged ledger is summed once.
const balanceCache = new WeakMap<readonly LedgerEntry[], Map<string, number>>();

/** Every member's balance in cents, from the whole ledger. */
export function balances(doc: FamilyState): ReadonlyMap<string, number> {
  const { ledger } = pocketMoneyOf(doc);
  let sums = balanceCache.get(ledger);
  if (!sums) {
    sums = new Map();
    for (const entry of ledger) sums.set(entry.memberId, (sums.get(entry.memberId) ?? 0) + entryCents(entry));
    balanceCache.set(ledger, sums);
  }
  return sums;
}

export function balanceOf(doc: FamilyState, memberId: string): number {
  return balances(doc).get(memberId) ?? 0;
}

/** What the family owes its members: their balances above 0 together. */
export function totalOwed(doc: FamilyState): number {
  const sums = balances(doc);
  return doc.members.reduce((total, member) => total + Math.max(0, sums.get(member.id) ?? 0), 0);
}

/** A member's entries of one kind, or of every kind, the latest date first; one day's entries latest added first. */
export function ledgerOf(doc: FamilyState, memberId: string, kind: LedgerKind | "all"): LedgerEntry[] {
  return pocketMoneyOf(doc)
    .ledger.filter((e) => e.memberId === memberId && (kind === "all" || e.kind === kind))
    .reverse()
    .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}

export function kindLabel(kind: string): string {
  return LEDGER_KINDS.find((k) => k.value === kind)?.label ?? kind;
}

/** Who may record entries: the parents, or everyone in a family without one. */
export function recorders(members: readonly Member[]): readonly Member[] {
  const parents = members.filter((m) => m.role === "parent");
  return parents.length > 0 ? parents : members;
}

export type ManualKind = "bonus" | "deduction" | "adjustment";

/** A bonus, deduction or adjustment as a parent enters it. */
export interface EntryDraft {
  memberId: string;
  kind: ManualKind;
  /** Cents as typed: above 0 for a bonus or a deduction; either sign for an adjustment. */
  cents: number;
  note: string;
  recordedBy: string;
}

function signedCents(draft: EntryDraft): number {
  return draft.kind === "deduction" ? -draft.cents : draft.cents;
}

/** Why the entry cannot be recorded, or null when it can. A balance never goes below 0. */
export function entryProblem(doc: FamilyState, draft: EntryDraft): string | null {
  if (!Number.isSafeInteger(draft.cents)) return "Enter an amount.";
  if (draft.kind === "adjustment" ? draft.cents === 0 : draft.cents <= 0) return "Enter an amount above $0.";
  if (draft.recordedBy === "") return "Choose who records it.";
  if (balanceOf(doc, draft.memberId) + signedCents(draft) < 0) return "That would take the balance below $0.";
  return null;
}

function entry(fields: Omit<LedgerEntry, "id">): LedgerEntry {
  return { id: newId(), ...fields };
}

/** Adds the entry, dated today; a draft with a problem leaves the document as it was. */
export function recordEntry(doc: FamilyState, draft: EntryDraft, today: DateText): FamilyState {
  if (entryProblem(doc, draft) !== null) return doc;
  const added = entry({
    memberId: draft.memberId,
    kind: draft.kind,
    cents: signedCents(draft),
    date: today,
    note: draft.note,
    recordedBy: draft.recordedBy,
  });
  return withPocketMoney(doc, { ledger: [...pocketMoneyOf(doc).ledger, added] });
}

/** The chore earning of a day; the id is the chore's and the day's, so ticks on two devices make one entry. */
export function earningId(choreId: string, date: DateText): string {
  return `earned:${choreId}@${date}`;
}

export function addEarning(doc: FamilyState, earning: LedgerEntry): FamilyState {
  return withPocketMoney(doc, { ledger: upsertById(pocketMoneyOf(doc).ledger, earning) });
}

/** Takes back what a chore earned on the day (every such entry, so a merged duplicate cannot stay). */
export function removeEarning(doc: FamilyState, choreId: string, date: DateText): FamilyState {
  const { ledger } = pocketMoneyOf(doc);
  const earned = (e: LedgerEntry) => e.kind === "earned" && e.choreId === choreId && e.date === date;
  if (!ledger.some(earned)) return doc;
  return withPocketMoney(doc, { ledger: ledger.filter((e) => !earned(e)) });
}

/** A payout and its expense: removing the one removes the other. */
export function undoPayout(doc: FamilyState, entryId: string): FamilyState {
  const payout = pocketMoneyOf(doc).ledger.find((e) => e.id === entryId && e.kind === "payout");
  if (!payout) return doc;
  const undone = withPocketMoney(doc, { ledger: removeById(pocketMoneyOf(doc).ledger, entryId) });
  if (!payout.transactionId) return undone;
  const transactions = removeById(doc.finances.transactions, payout.transactionId);
  return { ...undone, finances: { ...doc.finances, transactions } };
}
