import { useState } from "preact/hooks";
import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { NumberField, TextField } from "../kit/DraftFields";
import { FieldRow } from "../kit/Field";
import type { Grade, Subject } from "../state/types";
import { canSaveGrade } from "./education";
import { SubjectField } from "./SubjectField";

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
export function GradeDialog({ subjects, onSave, ...open }: Props) {
  const grade = open.record;
  const [scoreText, setScoreText] = useState<string | null>(() => storedNumberText(grade.score));
  const [maxText, setMaxText] = useState(() => storedNumberText(grade.max) ?? "100");
  // A score is present once stored or typed; a stored grade may lack it.
  const score = scoreText === null ? undefined : typedNumber(scoreText);
  const max = typedNumber(maxText);

  return (
    <DraftDialog
      {...open}
      // The stored label, so typing one does not retitle the dialog.
      title={grade.label ? "Edit grade" : "Record grade"}
      canSave={({ subjectId }) => canSaveGrade({ subjectId, score, max })}
      onSave={(edited) => onSave({ ...edited, score: score ?? 0, max })}
    >
      {(draft) => (
        <>
          <SubjectField draft={draft} subjects={subjects} />
          <TextField draft={draft} name="label" label="Label" placeholder={'e.g. "Test 1", "Quiz"'} />
          <FieldRow columns={3}>
            <NumberField label="Score" text={scoreText ?? ""} onText={setScoreText} min={0} />
            <NumberField label="Out of" text={maxText} onText={setMaxText} min={1} />
            <TextField draft={draft} name="date" label="Date" type="date" />
          </FieldRow>
        </>
      )}
    </DraftDialog>
  );
}
