import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { Avatar } from "../kit/Avatar";
import { Button } from "../kit/Button";
import { Card } from "../kit/Card";
import { Choice } from "../kit/Choice";
import { EmptyState } from "../kit/EmptyState";
import { Icon } from "../kit/Icon";
import { PageHeader } from "../kit/PageHeader";
import { PercentSlider } from "../kit/PercentSlider";
import { RowActions, type RowHandlers } from "../kit/RowActions";
import type { ScreenProps } from "../kit/screen";
import { useRecordEditor } from "../kit/useRecordEditor";
import { toDateText } from "../state/dates";
import { formatDate } from "../state/format";
import type { Goal, Member } from "../state/types";
import { goalCategory } from "./categories";
import { GoalDialog } from "./GoalDialog";
import {
  deleteGoal,
  goalGroups,
  goalProgress,
  isGoalDone,
  isGoalOverdue,
  milestonesOf,
  newGoal,
  saveGoal,
  setGoalProgress,
  toggleMilestone,
} from "./goals";

function Badge({ color, background, children }: { color: string; background: string; children: ComponentChildren }) {
  return (
    <span
      class="rounded-md px-1.5 py-0.5 text-[10px] font-bold tracking-wide uppercase contrast-more:text-slate-900!"
      style={{ color, backgroundColor: background }}
    >
      {children}
    </span>
  );
}

export function GoalsScreen({ doc, update }: ScreenProps) {
  // null is "Everyone"; the frame remounts the screen on each visit, which resets it.
  const [filter, setFilter] = useState<string | null>(null);
  const editor = useRecordEditor(update, (d) => d.goals, saveGoal, deleteGoal);
  const today = toDateText(new Date());
  const hasMembers = doc.members.length > 0;

  const addButton = (
    <Button icon="plus" disabled={!hasMembers} onClick={() => editor.openNew(newGoal(doc))}>
      Add goal
    </Button>
  );

  return (
    <div>
      <PageHeader
        icon="target"
        title="Goals"
        subtitle="Set goals for each family member — financial, career, education, health, personal."
        action={addButton}
      />

      {!hasMembers ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Goals belong to a person — add a member, then set their goals."
        />
      ) : doc.goals.length === 0 ? (
        <EmptyState
          icon="target"
          title="No goals yet"
          body="Try a financial goal for a parent, or an education goal for a kid."
          action={addButton}
        />
      ) : (
        <>
          <div class="mb-5">
            {/* "" stands for everyone; member ids are never empty. */}
            <Choice
              look="pills"
              label="Show goals of"
              options={[
                { value: "", label: "Everyone" },
                ...doc.members.map((m) => ({ value: m.id, label: m.name, leading: <Avatar member={m} size={6} /> })),
              ]}
              value={filter ?? ""}
              onChange={(id) => setFilter(id === "" ? null : id)}
            />
          </div>
          <div class="space-y-6">
            {goalGroups(doc, filter).map((group) => (
              <GoalGroupSection key={group.member?.id ?? "other"} member={group.member}>
                {group.goals.map((goal) => (
                  <GoalCard
                    key={goal.id}
                    goal={goal}
                    today={today}
                    {...editor.rowActions(goal)}
                    onProgress={(value) => update((d) => setGoalProgress(d, goal.id, value))}
                    onToggle={(milestoneId) => update((d) => toggleMilestone(d, goal.id, milestoneId))}
                  />
                ))}
              </GoalGroupSection>
            ))}
          </div>
        </>
      )}

      {editor.dialog(GoalDialog, { members: doc.members })}
    </div>
  );
}

function GoalGroupSection({ member, children }: { member: Member | undefined; children: ComponentChildren }) {
  const name = member?.name ?? "Other";
  return (
    <section aria-label={name}>
      <h2 class="mb-2 flex items-center gap-2 text-xs font-bold tracking-wide text-slate-500 uppercase">
        {member && <Avatar member={member} size={6} />}
        {name}
      </h2>
      <ul class="grid grid-cols-1 gap-3 md:grid-cols-2">{children}</ul>
    </section>
  );
}

interface GoalCardProps extends RowHandlers {
  goal: Goal;
  today: string;
  onProgress: (value: number) => void;
  onToggle: (milestoneId: string) => void;
}

function GoalCard({ goal, today, onProgress, onToggle, ...handlers }: GoalCardProps) {
  const category = goalCategory(goal.category);
  const progress = goalProgress(goal);
  const milestones = milestonesOf(goal);

  return (
    <li>
      <Card class="relative h-full overflow-hidden p-4 pl-5">
        <span
          aria-hidden="true"
          class="absolute top-4 left-0 h-10 w-1.5 rounded-r-full"
          style={{ backgroundColor: category.color }}
        />
        <div class="flex items-start gap-3">
          <div class="min-w-0 flex-1">
            <div class="mb-1.5 flex flex-wrap gap-1.5">
              <Badge color={category.color} background={`${category.color}22`}>
                {category.label}
              </Badge>
              {isGoalOverdue(goal, today) && (
                <Badge color="#be123c" background="#ffe4e6">
                  Overdue
                </Badge>
              )}
              {isGoalDone(goal) && (
                <Badge color="#047857" background="#d1fae5">
                  Done
                </Badge>
              )}
            </div>
            <h3 id={`goal-${goal.id}`} class="font-semibold break-words text-slate-900">
              {goal.title}
            </h3>
            {goal.description && <p class="mt-0.5 text-sm break-words text-slate-600">{goal.description}</p>}
            {goal.targetDate && (
              <p class="mt-1 flex items-center gap-1 text-xs text-slate-500">
                <Icon name="clock" size={14} />
                {formatDate(goal.targetDate)}
              </p>
            )}
          </div>
          <RowActions class="flex-col" {...handlers} describedBy={`goal-${goal.id}`} />
        </div>

        <div class="mt-3">
          <div class="mb-1 flex items-center justify-between text-xs font-medium text-slate-600">
            <span>Progress</span>
            <span>{progress}%</span>
          </div>
          <PercentSlider
            value={progress}
            onChange={onProgress}
            accent="accent-brand-600"
            label={`Progress of ${goal.title}`}
          />
        </div>

        {milestones.length > 0 && (
          <ul class="mt-2 space-y-1">
            {milestones.map((m) => (
              <li key={m.id}>
                <button
                  type="button"
                  aria-pressed={m.done}
                  onClick={() => onToggle(m.id)}
                  class="flex w-full items-center gap-2 rounded-lg px-1 py-1 text-left text-sm transition hover:bg-slate-50"
                >
                  <span
                    class={`grid size-4 shrink-0 place-items-center rounded border ${
                      m.done ? "border-brand-600 bg-brand-600 text-white" : "border-slate-300 bg-white"
                    }`}
                  >
                    {m.done && <Icon name="check" size={12} />}
                  </span>
                  <span class={`min-h-5 ${m.done ? "text-slate-400 line-through" : "text-slate-700"}`}>{m.title}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </li>
  );
}
