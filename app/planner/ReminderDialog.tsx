import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { MemberSelect } from "../kit/MemberSelect";
import { useDraft } from "../kit/useDraft";
import type { Member, Reminder, ReminderRepeat } from "../state/types";
import { fromDateTimeField, toDateTimeField } from "./dateTimeField";
import { canSaveReminder, REPEAT_OPTIONS } from "./reminders";

interface Props {
  /** The stored reminder, or a new blank one; the dialog edits a copy and hands it back whole. */
  reminder: Reminder;
  members: readonly Member[];
  onSave: (reminder: Reminder) => void;
  onClose: () => void;
}

/** Edits a working copy of one reminder; the caller keys it by id, so each opening starts afresh. */
export function ReminderDialog({ reminder, members, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Reminder>(reminder);

  return (
    <EditDialog
      title={reminder.title ? "Edit reminder" : "New reminder"}
      canSave={canSaveReminder(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          placeholder='e.g. "Pay water bill"'
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <Field label="For">
        <MemberSelect members={members} value={draft.memberId} onChange={(memberId) => change({ memberId })} />
      </Field>
      <Field label="When">
        {/*
          The draft keeps the instant itself: until the user changes this field, saving stores the
          very instant that was loaded, so an hour that a clock change makes ambiguous cannot drift.
        */}
        <input
          class="input"
          type="datetime-local"
          value={toDateTimeField(draft.datetime)}
          onInput={(e) => change({ datetime: fromDateTimeField(e.currentTarget.value) ?? "" })}
        />
      </Field>
      <Field label="Repeat">
        <select
          class="input"
          value={draft.repeat}
          onChange={(e) => change({ repeat: e.currentTarget.value as ReminderRepeat })}
        >
          {REPEAT_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </Field>
    </EditDialog>
  );
}
