// Goals of the family members: grouping for display, badges, and the edits the goals screen makes.
// Every function is pure; "today" comes in as a local calendar day so tests can pin it.

import { progressFromMilestones } from "../state/derived";
import { newId } from "../state/ids";
import { removeById, upsertById } from "../state/lists";
import type { DateText, FamilyState, Goal, Member, Milestone } from "../state/types";

export { progressFromMilestones };

/** Goals of one member in list order; `member` is absent for the "Other" group. */
export interface GoalGroup {
  member?: Member;
  goals: readonly Goal[];
}

/** Older documents may hold a goal without milestones or progress; they read as none and 0. */
export function milestonesOf(goal: Goal): readonly Milestone[] {
  return goal.milestones ?? [];
}

export function goalProgress(goal: Goal): number {
  const value = Number(goal.progress ?? 0);
  return Number.isFinite(value) ? value : 0;
}

export function newGoal(doc: FamilyState): Goal {
  return {
    id: newId(),
    memberId: doc.members[0]?.id ?? "",
    category: "personal",
    title: "",
    description: "",
    targetDate: "",
    progress: 0,
    milestones: [],
  };
}

export function newMilestone(): Milestone {
  return { id: newId(), title: "", done: false };
}

/** The dialog's working copy: a goal stored without milestones gets an empty list to add to. */
export function goalDraft(goal: Goal): Goal {
  return { ...goal, milestones: milestonesOf(goal) };
}

export function canSaveGoal(goal: Pick<Goal, "title" | "memberId">): boolean {
  return goal.title.trim() !== "" && goal.memberId !== "";
}

/**
 * One group per member with shown goals, in member order, then "Other" for goals whose member is
 * gone. `memberFilter` null shows everyone; a member's id shows only that member's group.
 */
export function goalGroups(doc: FamilyState, memberFilter: string | null): GoalGroup[] {
  const shown = memberFilter === null ? doc.goals : doc.goals.filter((g) => g.memberId === memberFilter);
  const groups: GoalGroup[] = [];
  for (const member of doc.members) {
    const goals = shown.filter((g) => g.memberId === member.id);
    if (goals.length > 0) groups.push({ member, goals });
  }
  const known = new Set(doc.members.map((m) => m.id));
  const others = shown.filter((g) => !known.has(g.memberId));
  if (others.length > 0) groups.push({ goals: others });
  return groups;
}

export function isGoalDone(goal: Goal): boolean {
  return goalProgress(goal) >= 100;
}

/**
 * Overdue from the first moment of the target day on, unless done. Dates are compared as
 * calendar days in their text form, which orders correctly for YYYY-MM-DD. A goal stored without
 * progress (written before goals had it) shows 0 % but is never overdue: nobody has tracked it.
 */
export function isGoalOverdue(goal: Goal, today: DateText): boolean {
  const tracked = goal.progress !== undefined && goal.progress !== null;
  return tracked && Boolean(goal.targetDate) && goal.targetDate <= today && !isGoalDone(goal);
}

function replaceGoal(doc: FamilyState, id: string, change: (goal: Goal) => Goal): FamilyState {
  const goal = doc.goals.find((g) => g.id === id);
  if (!goal) return doc;
  const next = change(goal);
  return next === goal ? doc : { ...doc, goals: upsertById(doc.goals, next) };
}

const milestoneIds = (goal: Goal | undefined) => (goal?.milestones ?? []).map((m) => m.id).join("\n");

/**
 * Replaces the goal with the same id, or appends it; stored as edited. Adding or removing
 * milestones in the dialog leaves the progress as it is, so from then on it no longer follows them.
 */
export function saveGoal(doc: FamilyState, goal: Goal): FamilyState {
  const stored = doc.goals.find((g) => g.id === goal.id);
  const sameList = milestoneIds(stored) === milestoneIds(goal);
  const { progressFromMilestones: _dropped, ...byHand } = goal;
  return { ...doc, goals: upsertById(doc.goals, sameList || !goal.progressFromMilestones ? goal : byHand) };
}

export function deleteGoal(doc: FamilyState, id: string): FamilyState {
  const goals = removeById(doc.goals, id);
  return goals === doc.goals ? doc : { ...doc, goals };
}

/** Moves the progress only; milestones are left as they are until the next tick. */
export function setGoalProgress(doc: FamilyState, id: string, value: number): FamilyState {
  const progress = Math.min(100, Math.max(0, Math.round(value)));
  return replaceGoal(doc, id, (goal) => {
    if (goal.progress === progress && !goal.progressFromMilestones) return goal;
    const { progressFromMilestones: _byHand, ...rest } = goal;
    return { ...rest, progress };
  });
}

/** Flips one milestone, then recomputes the progress from all of the goal's milestones. */
export function toggleMilestone(doc: FamilyState, goalId: string, milestoneId: string): FamilyState {
  return replaceGoal(doc, goalId, (goal) => {
    const milestones = milestonesOf(goal);
    if (!milestones.some((m) => m.id === milestoneId)) return goal;
    const next = milestones.map((m) => (m.id === milestoneId ? { ...m, done: !m.done } : m));
    return { ...goal, milestones: next, progress: progressFromMilestones(next), progressFromMilestones: true };
  });
}
