import { SelectField, TextArea, TextField } from "../kit/DraftFields";
import { EditDialog, type RecordDialogProps } from "../kit/EditDialog";
import { MemberField } from "../kit/MemberField";
import { useDraft } from "../kit/useDraft";
import { WEEK_DAYS } from "../state/dates";
import type { Activity, Member } from "../state/types";
import { canSaveActivity } from "./schedule";

interface Props extends RecordDialogProps<Activity> {
  members: readonly Member[];
}

/** Edits a working copy of one activity; the caller keys it by id, so each opening starts afresh. */
export function ActivityDialog({ record: activity, members, onSave, onClose }: Props) {
  const draft = useDraft<Activity>(activity);

  return (
    <EditDialog
      title={activity.title ? "Edit activity" : "Add activity"}
      canSave={canSaveActivity(draft.value)}
      onSave={() => onSave(draft.value)}
      onClose={onClose}
    >
      <TextField draft={draft} name="title" label="Title" placeholder="e.g. Taekwondo class" />
      <MemberField draft={draft} name="memberId" label="For" members={members} />
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <SelectField
          draft={draft}
          name="day"
          label="Day"
          options={WEEK_DAYS.map((d) => ({ value: d.id, label: d.label }))}
        />
        <TextField draft={draft} name="time" label="Time" type="time" />
      </div>
      <TextField draft={draft} name="location" label="Location (optional)" placeholder="Studio / pool / home" />
      <TextArea draft={draft} name="notes" label="Notes (optional)" />
    </EditDialog>
  );
}
