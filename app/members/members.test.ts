import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { memberName } from "../state/lookups";
import type { Activity, FamilyState, Member } from "../state/types";
import { canSaveMember, memberLine, newMember, removeMember, saveMember } from "./members";

function member(id: string, name = id): Member {
  return { id, name, role: "parent", age: "", color: "#6366f1" };
}

function docWithMembers(count: number): FamilyState {
  return { ...defaultFamilyState(), members: Array.from({ length: count }, (_, i) => member(`m${i}`)) };
}

describe("newMember", () => {
  it("starts as a blank parent with no birthday or e-mail keys", () => {
    const fresh = newMember(docWithMembers(0));
    expect(fresh).toEqual({ id: fresh.id, name: "", role: "parent", age: "", color: "#6366f1" });
    expect(fresh.id).not.toBe("");
  });

  it.each([
    [0, "#6366f1"],
    [1, "#ec4899"],
    [9, "#84cc16"],
    [10, "#6366f1"],
    [11, "#ec4899"],
  ])("with %i members takes colour %s", (count, color) => {
    expect(newMember(docWithMembers(count)).color).toBe(color);
  });
});

describe("saveMember and removeMember", () => {
  it("appends a new member and replaces an edited one in place, name untrimmed", () => {
    let doc = docWithMembers(2);
    doc = saveMember(doc, member("new", "  Ann Lee "));
    doc = saveMember(doc, { ...member("m0"), role: "kid", age: "0" });
    expect(doc.members.map((m) => [m.id, m.name, m.role])).toEqual([
      ["m0", "m0", "kid"],
      ["m1", "m1", "parent"],
      ["new", "  Ann Lee ", "parent"],
    ]);
  });

  it("removes only the member; records assigned to them are untouched and show as Family", () => {
    const swim: Activity = { id: "a", title: "Swim", memberId: "m0", day: "mon", time: "", location: "", notes: "" };
    const doc = { ...docWithMembers(2), activities: [swim] };
    const after = removeMember(doc, "m0");
    expect(after).toEqual({ ...doc, members: [doc.members[1]] });
    expect(after.activities).toBe(doc.activities);
    expect(memberName(after, swim.memberId)).toBe("Family");
    expect(memberName(after, "m1")).toBe("m1");
  });

  it("returns the same document when no member has the id", () => {
    const doc = docWithMembers(1);
    expect(removeMember(doc, "gone")).toBe(doc);
  });
});

describe("memberLine", () => {
  it.each<[Member["role"], string, string]>([
    ["kid", "9", "Kid - 9 Yrs"],
    ["parent", "0", "Parent - 0 Yrs"],
    ["other", "", "Other"],
    ["parent", "42", "Parent - 42 Yrs"],
  ])("%s aged %j reads %j", (role, age, line) => {
    expect(memberLine({ role, age })).toBe(line);
  });
});

describe("canSaveMember", () => {
  it.each([
    ["", false],
    ["   ", false],
    [" Ann ", true],
  ])("name %j → %s", (name, allowed) => {
    expect(canSaveMember({ name })).toBe(allowed);
  });
});
