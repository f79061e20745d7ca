import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { MemberSelect } from "../kit/MemberSelect";
import { useDraft } from "../kit/useDraft";
import { WEEK_DAYS } from "../state/dates";
import type { Activity, DayId, Member } from "../state/types";
import { canSaveActivity } from "./schedule";

interface Props {
  /** The stored activity, or a new blank one; the dialog edits a copy and hands it back whole. */
  activity: Activity;
  members: readonly Member[];
  onSave: (activity: Activity) => void;
  onClose: () => void;
}

/** Edits a working copy of one activity; the caller keys it by id, so each opening starts afresh. */
export function ActivityDialog({ activity, members, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Activity>(activity);

  return (
    <EditDialog
      title={activity.title ? "Edit activity" : "Add activity"}
      canSave={canSaveActivity(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          placeholder="e.g. Taekwondo class"
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <Field label="For">
        <MemberSelect members={members} value={draft.memberId} onChange={(memberId) => change({ memberId })} />
      </Field>
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <Field label="Day">
          <select class="input" value={draft.day} onChange={(e) => change({ day: e.currentTarget.value as DayId })}>
            {WEEK_DAYS.map((d) => (
              <option key={d.id} value={d.id}>
                {d.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Time">
          <input
            class="input"
            type="time"
            value={draft.time}
            onInput={(e) => change({ time: e.currentTarget.value })}
          />
        </Field>
      </div>
      <Field label="Location (optional)">
        <input
          class="input"
          type="text"
          value={draft.location}
          placeholder="Studio / pool / home"
          onInput={(e) => change({ location: e.currentTarget.value })}
        />
      </Field>
      <Field label="Notes (optional)">
        <textarea
          class="input"
          rows={2}
          value={draft.notes}
          onInput={(e) => change({ notes: e.currentTarget.value })}
        />
      </Field>
    </EditDialog>
  );
}
