// Paying out pocket money: a payout entry in the member's ledger and, if the parent wants it, the
// same sum as an expense in the family budget. Nothing here moves real money; it is a record.

import { newId } from "../state/ids";
import { toDollars } from "../state/money";
import type { BudgetCategory, DateText, FamilyState, Transaction } from "../state/types";
import { balanceOf, pocketMoneyOf, withPocketMoney } from "./ledger";

/**
 * The id the "Pocket money" category is created with. Being the same on every device, two devices
 * that create it at once make one category, not two of the same name.
 */
export const POCKET_MONEY_CATEGORY_ID = "pocket-money";
const POCKET_MONEY_NAME = "Pocket money";

/** The family's pocket money category: the one created for it, else one named so; undefined when neither exists. */
export function pocketMoneyCategory(doc: FamilyState): BudgetCategory | undefined {
  const { categories } = doc.finances;
  return (
    categories.find((c) => c.id === POCKET_MONEY_CATEGORY_ID) ??
    categories.find((c) => c.name.trim().toLowerCase() === POCKET_MONEY_NAME.toLowerCase())
  );
}

export interface PayoutDraft {
  memberId: string;
  cents: number;
  note: string;
  recordedBy: string;
  /** Also book the payout as an expense in the budget. */
  toBudget: boolean;
  /** The expense's category: an existing one, POCKET_MONEY_CATEGORY_ID (made when missing), or "" for none. */
  categoryId: string;
}

/** A new payout of the whole balance, into the pocket money category. */
export function newPayout(doc: FamilyState, memberId: string, recordedBy: string): PayoutDraft {
  return {
    memberId,
    cents: Math.max(0, balanceOf(doc, memberId)),
    note: POCKET_MONEY_NAME,
    recordedBy,
    toBudget: true,
    categoryId: pocketMoneyCategory(doc)?.id ?? POCKET_MONEY_CATEGORY_ID,
  };
}

/** Why the payout cannot be made, or null when it can. It never exceeds the balance. */
export function payoutProblem(doc: FamilyState, draft: PayoutDraft): string | null {
  if (!Number.isSafeInteger(draft.cents) || draft.cents <= 0) return "Enter an amount above $0.";
  if (draft.cents > balanceOf(doc, draft.memberId)) return "That is more than the balance.";
  if (draft.recordedBy === "") return "Choose who records it.";
  return null;
}

function withCategory(doc: FamilyState, categoryId: string): FamilyState {
  const { categories } = doc.finances;
  if (categoryId !== POCKET_MONEY_CATEGORY_ID || categories.some((c) => c.id === categoryId)) return doc;
  const created: BudgetCategory = { id: categoryId, name: POCKET_MONEY_NAME, budgeted: 0, color: "#f59e0b" };
  return { ...doc, finances: { ...doc.finances, categories: [...categories, created] } };
}

/** Records the payout dated today, with its expense when asked; a draft with a problem changes nothing. */
export function payOut(doc: FamilyState, draft: PayoutDraft, today: DateText): FamilyState {
  if (payoutProblem(doc, draft) !== null) return doc;
  const note = draft.note.trim() === "" ? POCKET_MONEY_NAME : draft.note;
  let expense: Transaction | undefined;
  let next = doc;
  if (draft.toBudget) {
    next = withCategory(doc, draft.categoryId);
    expense = {
      id: newId(),
      date: today,
      type: "expense",
      amount: toDollars(draft.cents),
      ...(draft.categoryId === "" ? {} : { categoryId: draft.categoryId }),
      memberId: draft.memberId,
      note,
    };
    const transactions = [...next.finances.transactions, expense];
    next = { ...next, finances: { ...next.finances, transactions } };
  }
  const payout = {
    id: newId(),
    memberId: draft.memberId,
    kind: "payout",
    cents: -draft.cents,
    date: today,
    note,
    recordedBy: draft.recordedBy,
    ...(expense ? { transactionId: expense.id } : {}),
  };
  return withPocketMoney(next, { ledger: [...pocketMoneyOf(next).ledger, payout] });
}
