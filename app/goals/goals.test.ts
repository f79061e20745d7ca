import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { withDerivedValues } from "../state/derived";
import type { FamilyState, Goal, Member, Milestone } from "../state/types";
import { goalCategory } from "./categories";
import {
  canSaveGoal,
  deleteGoal,
  goalDraft,
  goalGroups,
  goalProgress,
  isGoalDone,
  isGoalOverdue,
  newGoal,
  progressFromMilestones,
  saveGoal,
  setGoalProgress,
  toggleMilestone,
} from "./goals";

function member(id: string): Member {
  return { id, name: id, role: "parent", age: "", color: "#6366f1" };
}

function goal(id: string, memberId: string, fields: Partial<Goal> = {}): Goal {
  return {
    id,
    memberId,
    category: "personal",
    title: id,
    description: "",
    targetDate: "",
    progress: 0,
    ...fields,
  };
}

function steps(...done: boolean[]): Milestone[] {
  return done.map((d, i) => ({ id: `s${i}`, title: `Step ${i}`, done: d }));
}

function family(goals: Goal[], members = ["ann", "ben"]): FamilyState {
  return { ...defaultFamilyState(), members: members.map(member), goals };
}

describe("progressFromMilestones", () => {
  it.each([
    [[true, false, false], 33],
    [[true, true, false], 67],
    [[true, true, true], 100],
    [[true, false, false, false, false, false, false, false], 13],
    [[true, false], 50],
    [[false, false], 0],
    [[], 0],
  ])("%j gives %i", (done, progress) => {
    expect(progressFromMilestones(steps(...done))).toBe(progress);
  });
});

describe("toggleMilestone and setGoalProgress", () => {
  it("ticks three milestones to 33, 67, 100 and back to 67, touching only that goal", () => {
    const other = goal("other", "ann", { progress: 5 });
    let doc = family([goal("g", "ann", { milestones: steps(false, false, false) }), other]);
    const seen: number[] = [];
    for (const id of ["s0", "s1", "s2", "s1"]) {
      doc = toggleMilestone(doc, "g", id);
      seen.push(doc.goals[0]?.progress ?? -1);
    }
    expect(seen).toEqual([33, 67, 100, 67]);
    expect(doc.goals[0]?.milestones?.map((m) => m.done)).toEqual([true, false, true]);
    expect(doc.goals[1]).toBe(other);
  });

  it("moves the progress without touching milestones; the next tick recomputes from them", () => {
    let doc = family([goal("g", "ann", { progress: 67, milestones: steps(true, true, false) })]);
    doc = setGoalProgress(doc, "g", 10);
    expect(doc.goals[0]).toMatchObject({ progress: 10, milestones: steps(true, true, false) });
    doc = toggleMilestone(doc, "g", "s2");
    expect(doc.goals[0]?.progress).toBe(100);
  });

  it("lets the progress follow ticks merged from two devices, until it is set by hand", () => {
    const start = family([goal("g", "ann", { milestones: steps(false, false) })]);
    const onA = toggleMilestone(start, "g", "s0").goals[0] as Goal;
    const onB = toggleMilestone(start, "g", "s1").goals[0] as Goal;
    expect([onA.progress, onB.progress]).toEqual([50, 50]);
    // What a field-by-field merge of the two makes: both ticks, and the progress both agree on.
    const merged = family([{ ...onA, milestones: steps(true, true) }]);
    const derived = withDerivedValues(merged).goals[0] as Goal;
    expect([derived.progress, isGoalDone(derived)]).toEqual([100, true]);

    const bySlider = setGoalProgress(merged, "g", 80);
    expect(withDerivedValues(bySlider).goals[0]?.progress).toBe(80);
    const withAnother = saveGoal(merged, {
      ...onA,
      milestones: [...steps(true, true), ...steps(false).map((m) => ({ ...m, id: "s9" }))],
    });
    expect(withDerivedValues(withAnother).goals[0]?.progress).toBe(50);
    const renamed = saveGoal(merged, {
      ...onA,
      milestones: steps(true, true).map((m) => ({ ...m, title: "Renamed" })),
    });
    expect(withDerivedValues(renamed).goals[0]?.progress).toBe(100);
  });

  it("returns the same document for an unknown goal or milestone, or an unchanged progress", () => {
    const doc = family([goal("g", "ann", { progress: 40 }), goal("h", "ann", { milestones: steps(false) })]);
    expect(toggleMilestone(doc, "missing", "s0")).toBe(doc);
    expect(toggleMilestone(doc, "h", "missing")).toBe(doc);
    expect(toggleMilestone(doc, "g", "s0")).toBe(doc);
    expect(setGoalProgress(doc, "g", 40)).toBe(doc);
    expect(setGoalProgress(doc, "missing", 10)).toBe(doc);
  });
});

describe("goalGroups", () => {
  const goals = [
    goal("b1", "ben"),
    goal("x1", "removed"),
    goal("a1", "ann"),
    goal("b2", "ben"),
    goal("x2", "also-removed"),
  ];
  const shape = (doc: FamilyState, filter: string | null) =>
    goalGroups(doc, filter).map((g) => [g.member?.id ?? "Other", g.goals.map((x) => x.id)]);

  it("groups by member in member order, list order within, and goals of removed members last", () => {
    expect(shape(family(goals), null)).toEqual([
      ["ann", ["a1"]],
      ["ben", ["b1", "b2"]],
      ["Other", ["x1", "x2"]],
    ]);
  });

  it("under a member filter shows only that member, and nothing for a member without goals", () => {
    const doc = family(goals, ["ann", "ben", "cy"]);
    expect(shape(doc, "ben")).toEqual([["ben", ["b1", "b2"]]]);
    expect(shape(doc, "cy")).toEqual([]);
  });

  it("has no Other group when every goal has its member", () => {
    expect(shape(family([goal("a1", "ann")]), null)).toEqual([["ann", ["a1"]]]);
  });
});

describe("badges", () => {
  const today = "2025-03-12";
  it.each<[string, Partial<Goal>, boolean, boolean]>([
    ["target today at 40", { targetDate: "2025-03-12", progress: 40 }, true, false],
    ["target yesterday at 99", { targetDate: "2025-03-11", progress: 99 }, true, false],
    ["target tomorrow at 40", { targetDate: "2025-03-13", progress: 40 }, false, false],
    ["target today at 100", { targetDate: "2025-03-12", progress: 100 }, false, true],
    ["past target above 100", { targetDate: "2024-01-01", progress: 120 }, false, true],
    ["no target at 0", { targetDate: "", progress: 0 }, false, false],
    ["stored without progress, past target", { targetDate: "2024-01-01", progress: undefined }, false, false],
    ["stored without progress, target today", { targetDate: "2025-03-12", progress: undefined }, false, false],
  ])("%s: overdue %s, done %s", (_, fields, overdue, done) => {
    const g = goal("g", "ann", fields);
    expect([isGoalOverdue(g, today), isGoalDone(g)]).toEqual([overdue, done]);
  });

  it("reads a missing progress as 0", () => {
    expect(goalProgress(goal("g", "ann", { progress: undefined }))).toBe(0);
  });

  it.each([
    ["financial", "Financial", "#10b981"],
    ["personal", "Personal", "#06b6d4"],
    ["hobby", "Personal", "#06b6d4"],
    ["", "Personal", "#06b6d4"],
  ])("category %j shows as %s in %s", (id, label, color) => {
    expect(goalCategory(id)).toMatchObject({ label, color });
  });
});

describe("editing goals", () => {
  it("starts a new goal for the first member as personal with nothing filled in", () => {
    const fresh = newGoal(family([]));
    expect(fresh).toEqual({
      id: fresh.id,
      memberId: "ann",
      category: "personal",
      title: "",
      description: "",
      targetDate: "",
      progress: 0,
      milestones: [],
    });
  });

  it("gives a goal stored without milestones an empty list to edit", () => {
    expect(goalDraft(goal("g", "ann")).milestones).toEqual([]);
  });

  it("saves as typed: appended when new, replaced in place when edited, untitled milestones kept", () => {
    let doc = family([goal("a", "ann"), goal("b", "ben")]);
    const added = goal("c", "ann", { title: "  Save up ", milestones: [{ id: "m", title: "", done: false }] });
    doc = saveGoal(doc, added);
    doc = saveGoal(doc, { ...goal("a", "ben"), title: "Moved" });
    expect(doc.goals.map((g) => [g.id, g.memberId, g.title])).toEqual([
      ["a", "ben", "Moved"],
      ["b", "ben", "b"],
      ["c", "ann", "  Save up "],
    ]);
    expect(doc.goals[2]).toEqual(added);
  });

  it("deletes only the goal, and returns the same document for an unknown id", () => {
    const doc = family([goal("a", "ann"), goal("b", "ben")]);
    expect(deleteGoal(doc, "a").goals.map((g) => g.id)).toEqual(["b"]);
    expect(deleteGoal(doc, "zzz")).toBe(doc);
  });

  it.each([
    ["Run", "ann", true],
    ["  ", "ann", false],
    ["Run", "", false],
  ])("title %j for member %j can be saved: %s", (title, memberId, allowed) => {
    expect(canSaveGoal({ title, memberId })).toBe(allowed);
  });
});
