import { useState } from "preact/hooks";
import { WEEK_DAYS } from "../state/dates";
import type { Activity, DayId, Member } from "../state/types";
import { Button } from "../ui/Button";
import { Field } from "../ui/Field";
import { Modal } from "../ui/Modal";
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
  const [draft, setDraft] = useState<Activity>(activity);
  const change = (fields: Partial<Activity>) => setDraft((d) => ({ ...d, ...fields }));
  // A removed member's id stays selected (and stored) until the user picks someone else.
  const memberMissing = !members.some((m) => m.id === draft.memberId);

  return (
    <Modal
      open
      onClose={onClose}
      title={activity.title ? "Edit activity" : "Add activity"}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!canSaveActivity(draft)} onClick={() => onSave(draft)}>
            Save
          </Button>
        </>
      }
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
        <select class="input" value={draft.memberId} onChange={(e) => change({ memberId: e.currentTarget.value })}>
          {memberMissing && (
            <option value={draft.memberId} disabled>
              Family
            </option>
          )}
          {members.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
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
    </Modal>
  );
}
