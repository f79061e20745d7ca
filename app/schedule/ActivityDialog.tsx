import { DraftDialog, type RecordDialogProps } from "../kit/DraftDialog";
import { SelectField, TextArea, TextField } from "../kit/DraftFields";
import { MemberField } from "../kit/MemberField";
import { WEEK_DAYS } from "../state/dates";
import type { Activity, Member } from "../state/types";
import { canSaveActivity } from "./schedule";

interface Props extends RecordDialogProps<Activity> {
  members: readonly Member[];
}

/** The caller keys it by id, so each opening starts afresh. */
export function ActivityDialog({ members, ...open }: Props) {
  return (
    <DraftDialog {...open} title={open.record.title ? "Edit activity" : "Add activity"} canSave={canSaveActivity}>
      {(draft) => (
        <>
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
        </>
      )}
    </DraftDialog>
  );
}
