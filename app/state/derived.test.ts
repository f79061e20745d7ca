import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "./defaults";
import { withDerivedValues } from "./derived";
import type { Goal } from "./types";

const steps = (...done: boolean[]) => done.map((d, i) => ({ id: `s${i}`, title: "", done: d }));

function goal(fields: Partial<Goal>): Goal {
  return {
    id: "g",
    memberId: "ann",
    category: "health",
    title: "Run",
    description: "",
    targetDate: "",
    progress: 0,
    ...fields,
  };
}

describe("withDerivedValues", () => {
  it.each<[string, Partial<Goal>, number]>([
    [
      "recomputes a progress that follows milestones ticked on two devices",
      { progress: 50, milestones: steps(true, true), progressFromMilestones: true },
      100,
    ],
    [
      "rounds halves up",
      { progress: 0, milestones: steps(true, ...Array<boolean>(7).fill(false)), progressFromMilestones: true },
      13,
    ],
    ["keeps a progress set by hand", { progress: 10, milestones: steps(true, true) }, 10],
    [
      "keeps a stored progress that nothing says follows the milestones",
      { progress: 10, milestones: steps(true), progressFromMilestones: false },
      10,
    ],
    [
      "keeps the progress of a goal whose milestones were all removed",
      { progress: 40, milestones: [], progressFromMilestones: true },
      40,
    ],
    ["keeps the progress of an older goal without milestones", { progress: 40, progressFromMilestones: true }, 40],
  ])("%s", (_, fields, progress) => {
    const doc = { ...defaultFamilyState(), goals: [goal(fields)] };
    expect(withDerivedValues(doc).goals[0]?.progress).toBe(progress);
  });

  it("returns the same document when nothing is stale, and touches only the stale goal", () => {
    const right = goal({ id: "right", progress: 50, milestones: steps(true, false), progressFromMilestones: true });
    const doc = { ...defaultFamilyState(), goals: [right, goal({ progress: 7 })] };
    expect(withDerivedValues(doc)).toBe(doc);
    const stale = goal({ id: "stale", progress: 0, milestones: steps(true), progressFromMilestones: true });
    const fixed = withDerivedValues({ ...doc, goals: [...doc.goals, stale] });
    expect(fixed.goals.slice(0, 2)).toEqual(doc.goals);
    expect(fixed.goals[0]).toBe(right);
    expect(fixed.goals[2]?.progress).toBe(100);
  });
});
