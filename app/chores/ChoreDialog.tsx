import { useState } from "preact/hooks";
import { ChoiceRow } from "../kit/ChoiceRow";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { useDraft } from "../kit/useDraft";
import { WEEK_DAYS } from "../state/dates";
import type { Chore, Member } from "../state/types";
import { canSaveChore, pointsFromInput, RECURRENCE_OPTIONS, toggleDay } from "./chores";

interface Props {
  /** The stored chore, or a new blank one; the dialog edits a copy and hands it back whole. */
  chore: Chore;
  members: readonly Member[];
  onSave: (chore: Chore) => void;
  onClose: () => void;
}

/**
 * Edits a working copy of one chore. The caller keys this dialog by chore id, so opening it on
 * another chore starts a fresh copy.
 */
export function ChoreDialog({ chore, members, onSave, onClose }: Props) {
  const [draft, change] = useDraft<Chore>(chore);
  // The box's text, so it can be empty while typing; a chore stored without points shows 1.
  const [pointsText, setPointsText] = useState(() => (typeof chore.points === "number" ? String(chore.points) : "1"));
  const days = Array.isArray(draft.days) ? draft.days : [];

  return (
    <EditDialog
      // The stored title, so clearing the field does not turn an edit into a new chore.
      title={chore.title ? "Edit chore" : "New chore"}
      canSave={canSaveChore(draft)}
      onSave={() => onSave({ ...draft, points: pointsFromInput(pointsText) })}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          placeholder='e.g. "Make the bed"'
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <Field label="Assigned to">
          {/* A removed assignee matches no option: the list shows blank and the id is kept until another is picked. */}
          <select
            class="input"
            value={draft.assigneeId}
            onChange={(e) => change({ assigneeId: e.currentTarget.value })}
          >
            {members.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Points">
          <input
            class="input"
            type="number"
            min={0}
            value={pointsText}
            onInput={(e) => setPointsText(e.currentTarget.value)}
          />
        </Field>
      </div>
      <Field label="Recurrence" group>
        <ChoiceRow
          options={RECURRENCE_OPTIONS}
          value={draft.recurrence}
          onChange={(recurrence) => change({ recurrence })}
        />
      </Field>
      {draft.recurrence === "weekly" && (
        <Field label="Days" group>
          <div class="flex flex-wrap gap-1.5">
            {WEEK_DAYS.map((day) => {
              const on = days.includes(day.id);
              return (
                <button
                  key={day.id}
                  type="button"
                  aria-pressed={on}
                  onClick={() => change({ days: toggleDay(days, day.id) })}
                  class={`rounded-lg border px-2.5 py-1.5 text-xs font-medium transition ${
                    on
                      ? "border-brand-600 bg-brand-600 text-white"
                      : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50"
                  }`}
                >
                  {day.label}
                </button>
              );
            })}
          </div>
        </Field>
      )}
      {draft.recurrence === "once" && (
        <Field label="Due date">
          <input
            class="input"
            type="date"
            value={draft.dueDate ?? ""}
            onInput={(e) => change({ dueDate: e.currentTarget.value || undefined })}
          />
        </Field>
      )}
      <Field label="Notes (optional)">
        <input
          class="input"
          type="text"
          value={draft.notes}
          placeholder="Any tips or steps"
          onInput={(e) => change({ notes: e.currentTarget.value })}
        />
      </Field>
    </EditDialog>
  );
}
