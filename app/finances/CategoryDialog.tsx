import { useState } from "preact/hooks";
import { ColorSwatches } from "../kit/ColorSwatches";
import { NumberField, TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { CHART_COLORS } from "../state/palette";
import type { BudgetCategory } from "../state/types";
import { canSaveCategory, numberFromField } from "./budget";

type Props = RecordDialogProps<BudgetCategory>;

/** Edits a working copy of one category; the caller keys it by id so each opening starts afresh. */
export function CategoryDialog({ record: category, onSave, onClose }: Props) {
  const draft = useDraft<BudgetCategory>(category);
  // The field's own text, so a half-typed number such as "12." is not rewritten under the cursor.
  const [budgetText, setBudgetText] = useState(String(Number(category.budgeted) || 0));

  return (
    <EditDialog
      // The stored name, so clearing the field does not turn an edit into a new category.
      title={category.name ? "Edit category" : "New category"}
      canSave={canSaveCategory(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <TextField draft={draft} name="name" label="Name" />
      <NumberField
        label="Monthly budget"
        text={budgetText}
        onText={(text) => {
          setBudgetText(text);
          draft.change({ budgeted: numberFromField(text) });
        }}
        min={0}
        step={0.01}
        placeholder="0"
      />
      <Field label="Color" group>
        <ColorSwatches colors={CHART_COLORS} value={draft.value.color} onChange={(color) => draft.change({ color })} />
      </Field>
    </EditDialog>
  );
}
