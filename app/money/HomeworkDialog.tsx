import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import type { Homework, Subject } from "../state/types";
import { canSaveHomework } from "./education";
import { SubjectSelect } from "./SubjectSelect";

interface Props {
  homework: Homework;
  /** The child's subjects, the only choices offered. */
  subjects: readonly Subject[];
  onSave: (homework: Homework) => void;
  onClose: () => void;
}

/** Has no field for `done`: an edit keeps whether it was ticked. */
export function HomeworkDialog({ homework, subjects, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Homework>(homework);

  return (
    <EditDialog
      title={homework.title ? "Edit homework" : "New homework"}
      canSave={canSaveHomework(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          placeholder="e.g. Chapter 5 problems"
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="grid grid-cols-2 items-start gap-3">
        <Field label="Subject">
          <SubjectSelect subjects={subjects} value={draft.subjectId} onChange={(subjectId) => change({ subjectId })} />
        </Field>
        <Field label="Due date">
          <input
            class="input"
            type="date"
            value={draft.dueDate}
            onInput={(e) => change({ dueDate: e.currentTarget.value })}
          />
        </Field>
      </div>
    </EditDialog>
  );
}
