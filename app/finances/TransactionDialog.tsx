import { Choice, type ChoiceOption } from "../kit/Choice";
import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ChoiceField, TextField } from "../kit/DraftFields";
import { Field, FieldRow } from "../kit/Field";
import { memberOptions } from "../kit/MemberField";
import { Select } from "../kit/Select";
import type { Draft } from "../kit/useDraft";
import type { FamilyState, Recurrence, Transaction, TransactionType } from "../state/types";
import { AmountField } from "./AmountField";
import { canSaveTransaction, withOptional } from "./budget";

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
export function TransactionDialog({ doc, isNew, ...open }: Props) {
  return (
    <DraftDialog {...open} title={isNew ? "New transaction" : "Transaction"} canSave={canSaveTransaction}>
      {(draft) => (
        <>
          <ChoiceField draft={draft} name="type" label="Type" options={TYPE_OPTIONS} />
          <FieldRow>
            <AmountField
              label="Amount"
              initial={open.record.amount ? String(open.record.amount) : ""}
              onAmount={(amount) => draft.change({ amount })}
            />
            <TextField draft={draft} name="date" label="Date" type="date" />
          </FieldRow>
          <OptionalFields doc={doc} draft={draft} />
          <TextField draft={draft} name="note" label="Note (optional)" placeholder="e.g. Weekly groceries" />
          <Field label="Recurring" hint="Auto-create a copy each cycle." group>
            <Choice
              look="row"
              options={RECURRING_OPTIONS}
              value={draft.value.recurring ?? "none"}
              onChange={(value) => draft.edit((d) => withOptional(d, "recurring", value === "none" ? "" : value))}
            />
          </Field>
        </>
      )}
    </DraftDialog>
  );
}

/** The category and the person, each of which a transaction may go without. */
function OptionalFields({ doc, draft }: { doc: FamilyState; draft: Draft<Transaction> }) {
  const setOptional = (key: "categoryId" | "memberId") => (value: string) =>
    draft.edit((d) => withOptional(d, key, value));
  // An id that names a deleted category or a removed member shows as the empty choice, but is kept
  // unless another choice is made.
  const { categories } = doc.finances;
  const shownCategory = categories.some((c) => c.id === draft.value.categoryId) ? draft.value.categoryId : "";
  const shownMember = doc.members.some((m) => m.id === draft.value.memberId) ? draft.value.memberId : "";
  return (
    <>
      <Field label="Category">
        <Select
          value={shownCategory ?? ""}
          onChange={setOptional("categoryId")}
          options={categories.map((c) => ({ value: c.id, label: c.name }))}
        >
          <option value="">Uncategorised</option>
        </Select>
      </Field>
      <Field label="Person (optional)">
        <Select value={shownMember ?? ""} onChange={setOptional("memberId")} options={memberOptions(doc.members)}>
          <option value="">-</option>
        </Select>
      </Field>
    </>
  );
}
