import { Button } from "../kit/Button";
import { EditDialog } from "../kit/EditDialog";
import { Field } from "../kit/Field";
import { Icon } from "../kit/Icon";
import { useDraft } from "../kit/useDraft";
import { GOAL_CATEGORIES, goalCategory } from "../state/palette";
import type { Goal, Member, Milestone } from "../state/types";
import { canSaveGoal, goalDraft, milestonesOf, newMilestone } from "./goals";

interface Props {
  /** The stored goal or a new blank one; the dialog edits a copy and hands it back whole. */
  goal: Goal;
  members: readonly Member[];
  onSave: (goal: Goal) => void;
  onClose: () => void;
}

/** Keyed by goal id by the caller, so each opening starts from the goal as stored. */
export function GoalDialog({ goal, members, onSave, onClose }: Props) {
  const [draft, change, setDraft] = useDraft<Goal>(() => goalDraft(goal));
  const milestones = milestonesOf(draft);
  const changeMilestones = (edit: (list: readonly Milestone[]) => readonly Milestone[]) =>
    setDraft((d) => ({ ...d, milestones: edit(milestonesOf(d)) }));

  return (
    <EditDialog
      title={goal.title ? "Edit goal" : "New goal"}
      canSave={canSaveGoal(draft)}
      onSave={() => onSave(draft)}
      onClose={onClose}
    >
      <Field label="Title">
        <input
          class="input"
          type="text"
          value={draft.title}
          placeholder="e.g. Save $5,000 emergency fund"
          onInput={(e) => change({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="mb-3 grid grid-cols-2 items-start gap-3">
        <Field label="For">
          <select class="input" value={draft.memberId} onChange={(e) => change({ memberId: e.currentTarget.value })}>
            {members.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Category">
          {/* An unknown stored id is shown as the category it reads as, without being rewritten. */}
          <select
            class="input"
            value={goalCategory(draft.category).id}
            onChange={(e) => change({ category: e.currentTarget.value })}
          >
            {GOAL_CATEGORIES.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </Field>
      </div>
      <Field label="Target date (optional)">
        <input
          class="input"
          type="date"
          value={draft.targetDate}
          onInput={(e) => change({ targetDate: e.currentTarget.value })}
        />
      </Field>
      <Field label="Description (optional)">
        <textarea
          class="input"
          rows={2}
          value={draft.description}
          onInput={(e) => change({ description: e.currentTarget.value })}
        />
      </Field>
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
    </EditDialog>
  );
}
