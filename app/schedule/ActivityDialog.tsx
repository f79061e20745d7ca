import { DraftDialog } from "../kit/DraftDialog";
import { SelectField, TextArea, TextField } from "../kit/DraftFields";
import { FieldRow } from "../kit/Field";
import { type FamilyDialogProps, MemberField } from "../kit/MemberField";
import { WEEK_DAYS } from "../state/dates";
import type { Activity } from "../state/types";
import { canSaveActivity } from "./schedule";

/** The caller keys it by id, so each opening starts afresh. */
export function ActivityDialog({ members, ...open }: FamilyDialogProps<Activity>) {
  return (
    <DraftDialog {...open} title={open.record.title ? "Edit activity" : "Add activity"} canSave={canSaveActivity}>
      {(draft) => (
        <>
          <TextField draft={draft} name="title" label="Title" placeholder="e.g. Taekwondo class" />
          <MemberField draft={draft} name="memberId" label="For" members={members} />
          <FieldRow>
            <SelectField
              draft={draft}
              name="day"
              label="Day"
              options={WEEK_DAYS.map((d) => ({ value: d.id, label: d.label }))}
            />
            <TextField draft={draft} name="time" label="Time" type="time" />
          </FieldRow>
          <TextField draft={draft} name="location" label="Location (optional)" placeholder="Studio / pool / home" />
          <TextArea draft={draft} name="notes" label="Notes (optional)" />
        </>
      )}
    </DraftDialog>
  );
}
