import type { FamilyState, Goal, Milestone } from "./types";

// Values stored in the document that follow from other values in it. Each edit keeps them right,
// but a merge of two devices' edits can combine fields that were each right on their own side
// (two milestones ticked on two devices: each set the progress to 50). `withDerivedValues` sets
// them right again; whoever merges calls it.
//
// A goal's progress follows its milestones from a tick on, until the slider (or a change of the
// milestone list in the dialog) sets it by hand: `progressFromMilestones` says which. Goals stored
// without it keep their progress as stored.

/** d of n done, as a whole percentage with halves rounded up; integer arithmetic keeps 12.5 exact. */
export function progressFromMilestones(milestones: readonly Milestone[]): number {
  const n = milestones.length;
  if (n === 0) return 0;
  const d = milestones.filter((m) => m.done === true).length;
  return Math.floor((200 * d + n) / (2 * n));
}

/** The goal with its progress right; the same object when it already is. */
export function withDerivedProgress(goal: Goal): Goal {
  if (goal.progressFromMilestones !== true || !Array.isArray(goal.milestones) || goal.milestones.length === 0) {
    return goal;
  }
  const progress = progressFromMilestones(goal.milestones);
  return goal.progress === progress ? goal : { ...goal, progress };
}

/** The document with every derived value right; the same object when nothing was stale. */
export function withDerivedValues(doc: FamilyState): FamilyState {
  if (!Array.isArray(doc.goals)) return doc;
  let changed = false;
  const goals = doc.goals.map((goal) => {
    const next = withDerivedProgress(goal);
    changed ||= next !== goal;
    return next;
  });
  return changed ? { ...doc, goals } : doc;
}
