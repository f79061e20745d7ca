import { Button } from "../kit/Button";
import { DraftDialog } from "../kit/DraftDialog";
import { SelectField, TextArea, TextField } from "../kit/DraftFields";
import { Field, FieldRow } from "../kit/Field";
import { Icon } from "../kit/Icon";
import { type FamilyDialogProps, memberOptions } from "../kit/MemberField";
import { Select } from "../kit/Select";
import type { Draft } from "../kit/useDraft";
import type { Goal, Milestone } from "../state/types";
import { GOAL_CATEGORIES, goalCategory } from "./categories";
import { canSaveGoal, goalDraft, milestonesOf, newMilestone } from "./goals";

const CATEGORY_OPTIONS = GOAL_CATEGORIES.map((c) => ({ value: c.id, label: c.label }));

/** Keyed by goal id by the caller, so each opening starts from the goal as stored. */
export function GoalDialog({ record: goal, members, ...open }: FamilyDialogProps<Goal>) {
  return (
    <DraftDialog {...open} record={goalDraft(goal)} title={goal.title ? "Edit goal" : "New goal"} canSave={canSaveGoal}>
      {(draft) => (
        <>
          <TextField draft={draft} name="title" label="Title" placeholder="e.g. Save $5,000 emergency fund" />
          <FieldRow>
            <SelectField draft={draft} name="memberId" label="For" options={memberOptions(members)} />
            <Field label="Category">
              {/* An unknown stored id is shown as the category it reads as, without being rewritten. */}
              <Select
                value={goalCategory(draft.value.category).id}
                onChange={(category) => draft.change({ category })}
                options={CATEGORY_OPTIONS}
              />
            </Field>
          </FieldRow>
          <TextField draft={draft} name="targetDate" label="Target date (optional)" type="date" />
          <TextArea draft={draft} name="description" label="Description (optional)" />
          <MilestonesField draft={draft} />
        </>
      )}
    </DraftDialog>
  );
}

function MilestonesField({ draft }: { draft: Draft<Goal> }) {
  const milestones = milestonesOf(draft.value);
  const changeMilestones = (edit: (list: readonly Milestone[]) => readonly Milestone[]) =>
    draft.edit((d) => ({ ...d, milestones: edit(milestonesOf(d)) }));
  return (
    <Field label="Milestones" group>
      <ul class="space-y-2">
        {milestones.map((milestone, index) => (
          <li key={milestone.id} class="flex items-center gap-2">
            <input
              class="input"
              type="text"
              value={milestone.title}
              placeholder="Milestone title"
              aria-label={`Milestone ${index + 1}`}
              onInput={(e) => {
                const title = e.currentTarget.value;
                changeMilestones((list) => list.map((m) => (m.id === milestone.id ? { ...m, title } : m)));
              }}
            />
            <button
              type="button"
              aria-label={`Remove milestone ${index + 1}`}
              title="Remove milestone"
              onClick={() => changeMilestones((list) => list.filter((m) => m.id !== milestone.id))}
              class="shrink-0 rounded-lg p-1.5 text-rose-500 transition hover:bg-rose-50 hover:text-rose-700"
            >
              <Icon name="trash" size={16} />
            </button>
          </li>
        ))}
      </ul>
      <Button
        variant="soft"
        class={milestones.length > 0 ? "mt-2" : ""}
        onClick={() => changeMilestones((list) => [...list, newMilestone()])}
      >
        <Icon name="plus" size={16} />
        Add milestone
      </Button>
    </Field>
  );
}
