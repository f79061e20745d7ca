import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { TextField } from "../kit/DraftFields";
import { FieldRow } from "../kit/Field";
import type { Homework, Subject } from "../state/types";
import { canSaveHomework } from "./education";
import { SubjectField } from "./SubjectField";

interface Props extends RecordDialogProps<Homework> {
  /** The child's subjects, the only choices offered. */
  subjects: readonly Subject[];
}

/** Has no field for `done`: an edit keeps whether it was ticked. */
export function HomeworkDialog({ subjects, ...open }: Props) {
  return (
    <DraftDialog {...open} title={open.record.title ? "Edit homework" : "New homework"} canSave={canSaveHomework}>
      {(draft) => (
        <>
          <TextField draft={draft} name="title" label="Title" placeholder="e.g. Chapter 5 problems" />
          <FieldRow>
            <SubjectField draft={draft} subjects={subjects} />
            <TextField draft={draft} name="dueDate" label="Due date" type="date" />
          </FieldRow>
        </>
      )}
    </DraftDialog>
  );
}
