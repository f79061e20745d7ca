import { useState } from "preact/hooks";
import { Choice, type ChoiceOption } from "../kit/Choice";
import { ChoiceField, NumberField, TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { FamilyState, Recurrence, Transaction, TransactionType } from "../state/types";
import { canSaveTransaction, numberFromField, withOptional } from "./budget";

interface Props extends RecordDialogProps<Transaction> {
  doc: FamilyState;
  isNew: boolean;
}

const TYPE_OPTIONS: readonly ChoiceOption<TransactionType>[] = [
  { value: "expense", label: "Expense" },
  { value: "income", label: "Income" },
];

const RECURRING_OPTIONS: readonly ChoiceOption<Recurrence | "none">[] = [
  { value: "none", label: "None" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
  { value: "yearly", label: "Yearly" },
];

/** Edits a working copy of one transaction; the caller keys it by id so each opening starts afresh. */
export function TransactionDialog({ doc, record: transaction, isNew, onSave, onClose }: Props) {
  const draft = useDraft<Transaction>(transaction);
  // The field's own text, so a half-typed amount such as "0.0" is not rewritten under the cursor.
  const [amountText, setAmountText] = useState(transaction.amount ? String(transaction.amount) : "");
  const setOptional = <K extends "categoryId" | "memberId" | "recurring">(key: K, value: Transaction[K] | "") =>
    draft.edit((d) => withOptional(d, key, value));

  // An id that names a deleted category or a removed member shows as the empty choice, but is kept
  // unless another choice is made.
  const shownCategory = doc.finances.categories.some((c) => c.id === draft.value.categoryId)
    ? draft.value.categoryId
    : "";
  const shownMember = doc.members.some((m) => m.id === draft.value.memberId) ? draft.value.memberId : "";

  return (
    <EditDialog
      title={isNew ? "New transaction" : "Transaction"}
      canSave={canSaveTransaction(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <ChoiceField draft={draft} name="type" label="Type" options={TYPE_OPTIONS} />
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <NumberField
          label="Amount"
          text={amountText}
          onText={(text) => {
            setAmountText(text);
            draft.change({ amount: numberFromField(text) });
          }}
          min={0}
          step={0.01}
        />
        <TextField draft={draft} name="date" label="Date" type="date" />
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
      <TextField draft={draft} name="note" label="Note (optional)" placeholder="e.g. Weekly groceries" />
      <Field label="Recurring" hint="Auto-create a copy each cycle." group>
        <Choice
          look="row"
          options={RECURRING_OPTIONS}
          value={draft.value.recurring ?? "none"}
          onChange={(value) => setOptional("recurring", value === "none" ? "" : value)}
        />
      </Field>
    </EditDialog>
  );
}
