import { TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { useDraft } from "../kit/useDraft";
import type { Homework, Subject } from "../state/types";
import { canSaveHomework } from "./education";
import { SubjectField } from "./SubjectField";

interface Props extends RecordDialogProps<Homework> {
  /** The child's subjects, the only choices offered. */
  subjects: readonly Subject[];
}

/** Has no field for `done`: an edit keeps whether it was ticked. */
export function HomeworkDialog({ record: homework, subjects, onSave, onClose }: Props) {
  const draft = useDraft<Homework>(homework);

  return (
    <EditDialog
      title={homework.title ? "Edit homework" : "New homework"}
      canSave={canSaveHomework(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <TextField draft={draft} name="title" label="Title" placeholder="e.g. Chapter 5 problems" />
      <div class="grid grid-cols-2 items-start gap-3">
        <SubjectField draft={draft} subjects={subjects} />
        <TextField draft={draft} name="dueDate" label="Due date" type="date" />
      </div>
    </EditDialog>
  );
}
