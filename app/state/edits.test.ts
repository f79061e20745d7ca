import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "./defaults";
import { editOnto, saveEdit } from "./edits";
import type { Chore, Goal } from "./types";

const goal: Goal = {
  id: "g",
  memberId: "ann",
  category: "health",
  title: "Run a 5k",
  description: "",
  targetDate: "",
  progress: 0,
  milestones: [
    { id: "m1", title: "Shoes", done: false },
    { id: "m2", title: "Plan", done: false },
  ],
};

const withMilestones = (g: Goal, ...done: boolean[]): Goal => ({
  ...g,
  milestones: (g.milestones ?? []).map((m, i) => ({ ...m, done: done[i] ?? m.done })),
});

const chore: Chore = {
  id: "c",
  title: "Dishes",
  assigneeId: "bo",
  recurrence: "weekly",
  days: ["mon", "wed"],
  points: 1,
  notes: "",
};

describe("an edit saved onto the current record", () => {
  it.each<[string, object, object, object | undefined, object | undefined]>([
    [
      "keeps a milestone ticked meanwhile when only the description changed",
      goal,
      { ...goal, description: "Before summer" },
      withMilestones({ ...goal, progress: 50 }, true),
      withMilestones({ ...goal, progress: 50, description: "Before summer" }, true),
    ],
    [
      "lets the dialog win a field both changed",
      goal,
      { ...goal, title: "Run a 10k" },
      { ...goal, title: "Run 5 km" },
      { ...goal, title: "Run a 10k" },
    ],
    [
      "keeps a milestone added meanwhile and one added in the dialog",
      goal,
      { ...goal, milestones: [...(goal.milestones ?? []), { id: "m3", title: "Race", done: false }] },
      { ...goal, milestones: [...(goal.milestones ?? []), { id: "m4", title: "Stretch", done: false }] },
      {
        ...goal,
        milestones: [
          ...(goal.milestones ?? []),
          { id: "m4", title: "Stretch", done: false },
          { id: "m3", title: "Race", done: false },
        ],
      },
    ],
    [
      "removes a milestone removed in the dialog, unless it was changed meanwhile",
      goal,
      { ...goal, milestones: [] },
      withMilestones(goal, false, true),
      { ...goal, milestones: [{ id: "m2", title: "Plan", done: true }] },
    ],
    [
      "renames a milestone without unticking it",
      goal,
      { ...goal, milestones: [{ id: "m1", title: "Good shoes", done: false }, goal.milestones?.[1]] },
      withMilestones(goal, true),
      { ...goal, milestones: [{ id: "m1", title: "Good shoes", done: true }, goal.milestones?.[1]] },
    ],
    [
      "takes an older record without milestones as an empty list",
      { ...goal, milestones: undefined },
      { ...goal, milestones: [], title: "Run far" },
      goal,
      { ...goal, title: "Run far" },
    ],
    [
      "merges a day list value by value",
      chore,
      { ...chore, days: ["mon", "fri"] },
      { ...chore, days: ["mon", "wed", "sat"] },
      { ...chore, days: ["mon", "sat", "fri"] },
    ],
    [
      "removes an optional field cleared in the dialog",
      { ...chore, dueDate: "2025-03-01" },
      chore,
      { ...chore, dueDate: "2025-03-01", notes: "Hot water" },
      { ...chore, notes: "Hot water" },
    ],
    [
      "keeps a field another version added",
      chore,
      { ...chore, points: 3 },
      { ...chore, colour: "red" },
      { ...chore, points: 3, colour: "red" },
    ],
    [
      "brings back a record deleted meanwhile, with the edit",
      chore,
      { ...chore, title: "Pots" },
      undefined,
      { ...chore, title: "Pots" },
    ],
    ["leaves a record deleted meanwhile deleted when nothing was changed", chore, chore, undefined, undefined],
    ["saves a new record whole", { ...chore, title: "" }, chore, undefined, chore],
  ])("%s", (_, opened, edited, current, expected) => {
    expect(editOnto(opened, edited, current)).toEqual(expected);
  });

  it("saves through the record's own save function, and not at all when there is nothing to save", () => {
    const doc = { ...defaultFamilyState(), goals: [withMilestones(goal, true)] };
    const saved = saveEdit(doc, doc.goals, goal, { ...goal, description: "Soon" }, (d, g) => ({ ...d, goals: [g] }));
    expect(saved.goals).toEqual([withMilestones({ ...goal, description: "Soon" }, true)]);
    const gone = { ...doc, goals: [] };
    expect(saveEdit(gone, gone.goals, goal, goal, () => doc)).toBe(gone);
  });
});
