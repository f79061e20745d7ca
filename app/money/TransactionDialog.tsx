import { useState } from "preact/hooks";
import { type Choice, ChoiceRow } from "../kit/ChoiceRow";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { FamilyState, Recurrence, Transaction, TransactionType } from "../state/types";
import { canSaveTransaction, numberFromField, withOptional } from "./budget";

interface Props {
  doc: FamilyState;
  /** The stored transaction, or a new one; the dialog edits a copy and hands it back whole. */
  transaction: Transaction;
  isNew: boolean;
  onSave: (transaction: Transaction) => void;
  onClose: () => void;
}

const TYPE_OPTIONS: readonly Choice<TransactionType>[] = [
  { value: "expense", label: "Expense" },
  { value: "income", label: "Income" },
];

const RECURRING_OPTIONS: readonly Choice<Recurrence | "none">[] = [
  { value: "none", label: "None" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
  { value: "yearly", label: "Yearly" },
];

/** Edits a working copy of one transaction; the caller keys it by id so each opening starts afresh. */
export function TransactionDialog({ doc, transaction, isNew, onSave, onClose }: Props) {
  const [draft, change, setDraft] = useDraft<Transaction>(transaction);
  // The field's own text, so a half-typed amount such as "0.0" is not rewritten under the cursor.
  const [amountText, setAmountText] = useState(transaction.amount ? String(transaction.amount) : "");
  const setOptional = <K extends "categoryId" | "memberId" | "recurring">(key: K, value: Transaction[K] | "") =>
    setDraft((d) => withOptional(d, key, value));

  // An id that names a deleted category or a removed member shows as the empty choice, but is kept
  // unless another choice is made.
  const shownCategory = doc.finances.categories.some((c) => c.id === draft.categoryId) ? draft.categoryId : "";
  const shownMember = doc.members.some((m) => m.id === draft.memberId) ? draft.memberId : "";

  return (
    <EditDialog
      title={isNew ? "New transaction" : "Transaction"}
      canSave={canSaveTransaction(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Type" group>
        <ChoiceRow options={TYPE_OPTIONS} value={draft.type} onChange={(type) => change({ type })} />
      </Field>
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <Field label="Amount">
          <input
            class="input"
            type="number"
            min={0}
            step={0.01}
            value={amountText}
            onInput={(e) => {
              const text = e.currentTarget.value;
              setAmountText(text);
              change({ amount: numberFromField(text) });
            }}
          />
        </Field>
        <Field label="Date">
          <input
            class="input"
            type="date"
            value={draft.date}
            onInput={(e) => change({ date: e.currentTarget.value })}
          />
        </Field>
      </div>
      <Field label="Category">
        <select class="input" value={shownCategory} onChange={(e) => setOptional("categoryId", e.currentTarget.value)}>
          <option value="">Uncategorised</option>
          {doc.finances.categories.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Person (optional)">
        <select class="input" value={shownMember} onChange={(e) => setOptional("memberId", e.currentTarget.value)}>
          <option value="">-</option>
          {doc.members.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Note (optional)">
        <input
          class="input"
          type="text"
          value={draft.note}
          placeholder="e.g. Weekly groceries"
          onInput={(e) => change({ note: e.currentTarget.value })}
        />
      </Field>
      <Field label="Recurring" hint="Auto-create a copy each cycle." group>
        <ChoiceRow
          options={RECURRING_OPTIONS}
          value={draft.recurring ?? "none"}
          onChange={(value) => setOptional("recurring", value === "none" ? "" : value)}
        />
      </Field>
    </EditDialog>
  );
}
