import { useState } from "preact/hooks";
import { TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { Grade, Subject } from "../state/types";
import { canSaveGrade } from "./education";
import { SubjectSelect } from "./SubjectSelect";

interface Props extends RecordDialogProps<Grade> {
  subjects: readonly Subject[];
}

function storedNumberText(value: unknown): string | null {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : null;
}

/** What a number box holds, as a number; an emptied box gives 0. */
function typedNumber(text: string): number {
  const value = Number(text);
  return text === "" || !Number.isFinite(value) ? 0 : value;
}

/**
 * The two number boxes keep their text while typing, so clearing one to retype does not snap
 * back to 0; the record gets the numbers on Save.
 */
export function GradeDialog({ record: grade, subjects, onSave, onClose }: Props) {
  const draft = useDraft<Grade>(grade);
  const [scoreText, setScoreText] = useState<string | null>(() => storedNumberText(grade.score));
  const [maxText, setMaxText] = useState(() => storedNumberText(grade.max) ?? "100");
  // A score is present once stored or typed; a stored grade may lack it.
  const score = scoreText === null ? undefined : typedNumber(scoreText);
  const max = typedNumber(maxText);

  return (
    <EditDialog
      // The stored label, so typing one does not retitle the dialog.
      title={grade.label ? "Edit grade" : "Record grade"}
      canSave={canSaveGrade({ subjectId: draft.value.subjectId, score, max })}
      onSave={() => onSave({ ...draft.value, score: score ?? 0, max })}
      onClose={onClose}
    >
      <Field label="Subject">
        <SubjectSelect
          subjects={subjects}
          value={draft.value.subjectId}
          onChange={(subjectId) => draft.change({ subjectId })}
        />
      </Field>
      <TextField draft={draft} name="label" label="Label" placeholder={'e.g. "Test 1", "Quiz"'} />
      <div class="grid grid-cols-3 items-start gap-3">
        <Field label="Score">
          <input
            class="input"
            type="number"
            min={0}
            value={scoreText ?? ""}
            onInput={(e) => setScoreText(e.currentTarget.value)}
          />
        </Field>
        <Field label="Out of">
          <input
            class="input"
            type="number"
            min={1}
            value={maxText}
            onInput={(e) => setMaxText(e.currentTarget.value)}
          />
        </Field>
        <TextField draft={draft} name="date" label="Date" type="date" />
      </div>
    </EditDialog>
  );
}
