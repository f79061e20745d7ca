import { DraftDialog } from "../kit/DraftDialog";
import { SelectField, TextField } from "../kit/DraftFields";
import { Field } from "../kit/Field";
import { type FamilyDialogProps, MemberField } from "../kit/MemberField";
import type { Reminder } from "../state/types";
import { fromDateTimeField, toDateTimeField } from "./dateTimeField";
import { canSaveReminder, REPEAT_OPTIONS } from "./reminders";

/** The caller keys it by id, so each opening starts afresh. */
export function ReminderDialog({ members, ...open }: FamilyDialogProps<Reminder>) {
  return (
    <DraftDialog {...open} title={open.record.title ? "Edit reminder" : "New reminder"} canSave={canSaveReminder}>
      {(draft) => (
        <>
          <TextField draft={draft} name="title" label="Title" placeholder='e.g. "Pay water bill"' />
          <MemberField draft={draft} name="memberId" label="For" members={members} />
          <Field label="When">
            {/*
              The draft keeps the instant itself: until the user changes this field, saving stores the
              very instant that was loaded, so an hour that a clock change makes ambiguous cannot drift.
            */}
            <input
              class="input"
              type="datetime-local"
              value={toDateTimeField(draft.value.datetime)}
              onInput={(e) => draft.change({ datetime: fromDateTimeField(e.currentTarget.value) ?? "" })}
            />
          </Field>
          <SelectField draft={draft} name="repeat" label="Repeat" options={REPEAT_OPTIONS} />
        </>
      )}
    </DraftDialog>
  );
}
