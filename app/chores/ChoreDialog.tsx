import { useState } from "preact/hooks";
import { DraftDialog } from "../kit/DraftDialog";
import { ChoiceField, NumberField, SelectField, TextField } from "../kit/DraftFields";
import { Field, FieldRow } from "../kit/Field";
import { type FamilyDialogProps, memberOptions } from "../kit/MemberField";
import type { Draft } from "../kit/useDraft";
import { WEEK_DAYS } from "../state/dates";
import type { Chore } from "../state/types";
import { canSaveChore, pointsFromInput, RECURRENCE_OPTIONS, toggleDay } from "./chores";

/**
 * Edits a working copy of one chore. The caller keys this dialog by chore id, so opening it on
 * another chore starts a fresh copy.
 */
export function ChoreDialog({ members, onSave, ...open }: FamilyDialogProps<Chore>) {
  const chore = open.record;
  // The box's text, so it can be empty while typing; a chore stored without points shows 1.
  const [pointsText, setPointsText] = useState(() => (typeof chore.points === "number" ? String(chore.points) : "1"));

  return (
    <DraftDialog
      {...open}
      // The stored title, so clearing the field does not turn an edit into a new chore.
      title={chore.title ? "Edit chore" : "New chore"}
      canSave={canSaveChore}
      onSave={(edited) => onSave({ ...edited, points: pointsFromInput(pointsText) })}
    >
      {(draft) => (
        <>
          <TextField draft={draft} name="title" label="Title" placeholder='e.g. "Make the bed"' />
          <FieldRow>
            {/* A removed assignee matches no option: the list shows blank and the id is kept until another is picked. */}
            <SelectField draft={draft} name="assigneeId" label="Assigned to" options={memberOptions(members)} />
            <NumberField label="Points" text={pointsText} onText={setPointsText} min={0} />
          </FieldRow>
          <ChoiceField draft={draft} name="recurrence" label="Recurrence" options={RECURRENCE_OPTIONS} />
          {draft.value.recurrence === "weekly" && <DaysField draft={draft} />}
          {draft.value.recurrence === "once" && (
            <Field label="Due date">
              <input
                class="input"
                type="date"
                value={draft.value.dueDate ?? ""}
                onInput={(e) => draft.change({ dueDate: e.currentTarget.value || undefined })}
              />
            </Field>
          )}
          <TextField draft={draft} name="notes" label="Notes (optional)" placeholder="Any tips or steps" />
        </>
      )}
    </DraftDialog>
  );
}

function DaysField({ draft }: { draft: Draft<Chore> }) {
  const days = Array.isArray(draft.value.days) ? draft.value.days : [];
  return (
    <Field label="Days" group>
      <div class="flex flex-wrap gap-1.5">
        {WEEK_DAYS.map((day) => {
          const on = days.includes(day.id);
          return (
            <button
              key={day.id}
              type="button"
              aria-pressed={on}
              onClick={() => draft.change({ days: toggleDay(days, day.id) })}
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
  );
}
