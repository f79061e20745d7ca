import { useState } from "preact/hooks";
import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ColorField, NumberField, TextField } from "../kit/DraftFields";
import { CHART_COLORS } from "../state/palette";
import type { BudgetCategory } from "../state/types";
import { canSaveCategory, numberFromField } from "./budget";

/** Edits a working copy of one category; the caller keys it by id so each opening starts afresh. */
export function CategoryDialog(open: RecordDialogProps<BudgetCategory>) {
  const category = open.record;
  // The field's own text, so a half-typed number such as "12." is not rewritten under the cursor.
  const [budgetText, setBudgetText] = useState(String(Number(category.budgeted) || 0));

  return (
    <DraftDialog
      {...open}
      // The stored name, so clearing the field does not turn an edit into a new category.
      title={category.name ? "Edit category" : "New category"}
      canSave={canSaveCategory}
    >
      {(draft) => (
        <>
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
          <ColorField draft={draft} colors={CHART_COLORS} />
        </>
      )}
    </DraftDialog>
  );
}
