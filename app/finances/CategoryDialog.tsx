import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { ColorField, TextField } from "../kit/DraftFields";
import { CHART_COLORS } from "../state/palette";
import type { BudgetCategory } from "../state/types";
import { AmountField } from "./AmountField";
import { canSaveCategory } from "./budget";

/** Edits a working copy of one category; the caller keys it by id so each opening starts afresh. */
export function CategoryDialog(open: RecordDialogProps<BudgetCategory>) {
  const category = open.record;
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
          <AmountField
            label="Monthly budget"
            initial={String(Number(category.budgeted) || 0)}
            onAmount={(budgeted) => draft.change({ budgeted })}
            placeholder="0"
          />
          <ColorField draft={draft} colors={CHART_COLORS} />
        </>
      )}
    </DraftDialog>
  );
}
