import { useState } from "preact/hooks";
import { ColorSwatches } from "../kit/ColorSwatches";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { CHART_COLORS } from "../state/palette";
import type { BudgetCategory } from "../state/types";
import { canSaveCategory, numberFromField } from "./budget";

interface Props {
  /** The stored category, or a new blank one; the dialog edits a copy and hands it back whole. */
  category: BudgetCategory;
  onSave: (category: BudgetCategory) => void;
  onClose: () => void;
}

/** Edits a working copy of one category; the caller keys it by id so each opening starts afresh. */
export function CategoryDialog({ category, onSave, onClose }: Props) {
  const [draft, change] = useDraft<BudgetCategory>(category);
  // The field's own text, so a half-typed number such as "12." is not rewritten under the cursor.
  const [budgetText, setBudgetText] = useState(String(Number(category.budgeted) || 0));

  return (
    <EditDialog
      // The stored name, so clearing the field does not turn an edit into a new category.
      title={category.name ? "Edit category" : "New category"}
      canSave={canSaveCategory(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Name">
        <input class="input" type="text" value={draft.name} onInput={(e) => change({ name: e.currentTarget.value })} />
      </Field>
      <Field label="Monthly budget">
        <input
          class="input"
          type="number"
          min={0}
          step={0.01}
          placeholder="0"
          value={budgetText}
          onInput={(e) => {
            const text = e.currentTarget.value;
            setBudgetText(text);
            change({ budgeted: numberFromField(text) });
          }}
        />
      </Field>
      <Field label="Color" group>
        <ColorSwatches colors={CHART_COLORS} value={draft.color} onChange={(color) => change({ color })} />
      </Field>
    </EditDialog>
  );
}
