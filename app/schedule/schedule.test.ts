import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { Activity, DayId, FamilyState, Member } from "../state/types";
import { activitiesByDay, activityLine, canSaveActivity, deleteActivity, newActivity, saveActivity } from "./schedule";

function member(id: string): Member {
  return { id, name: id, role: "kid", age: "", color: "#6366f1" };
}

function activity(id: string, day: string, time: string, location = ""): Activity {
  return { id, title: id, memberId: "m", day: day as DayId, time, location, notes: "" };
}

function docWith(fields: Partial<FamilyState>): FamilyState {
  return { ...defaultFamilyState(), ...fields };
}

describe("newActivity", () => {
  it("is for the first member, on Monday at 8:00, whatever the document holds", () => {
    const fresh = newActivity(docWith({ members: [member("a"), member("b")] }));
    expect(fresh).toEqual({
      id: fresh.id,
      title: "",
      memberId: "a",
      day: "mon",
      time: "08:00",
      location: "",
      notes: "",
    });
    expect(newActivity(docWith({})).memberId).toBe("");
  });
});

describe("activitiesByDay", () => {
  it("orders each day by time as text, no time first, equal times in document order", () => {
    const doc = docWith({
      activities: [
        activity("nine", "tue", "09:00"),
        activity("half-seven", "tue", "07:30"),
        activity("sunday", "sun", "10:00"),
        activity("untimed", "tue", ""),
        activity("nine-again", "tue", "09:00"),
        activity("noon", "tue", "12:00"),
      ],
    });
    const days = activitiesByDay(doc);
    expect(days.tue.map((a) => a.id)).toEqual(["untimed", "half-seven", "nine", "nine-again", "noon"]);
    expect(days.sun.map((a) => a.id)).toEqual(["sunday"]);
    expect(Object.keys(days)).toEqual(["mon", "tue", "wed", "thu", "fri", "sat", "sun"]);
    expect(days.mon).toEqual([]);
    // Display order only: the document keeps creation order.
    expect(doc.activities.map((a) => a.id)[0]).toBe("nine");
  });

  it("leaves out an activity whose day is none of the seven", () => {
    const days = activitiesByDay(
      docWith({ activities: [activity("odd", "funday", "09:00"), activity("ok", "fri", "")] }),
    );
    expect(
      Object.values(days)
        .flat()
        .map((a) => a.id),
    ).toEqual(["ok"]);
  });
});

describe("activityLine", () => {
  it.each([
    ["17:00", "Pool", "5:00 pm • Pool"],
    ["08:00", "", "8:00 am"],
    ["", "Pool", " • Pool"],
    ["", "", ""],
  ])("%j at %j reads %j", (time, location, line) => {
    expect(activityLine({ time, location })).toBe(line);
  });
});

describe("canSaveActivity", () => {
  it.each([
    [{ title: "Swim", memberId: "m", day: "mon" }, true],
    [{ title: "  Swim ", memberId: "m", day: "sun" }, true],
    [{ title: "   ", memberId: "m", day: "mon" }, false],
    [{ title: "Swim", memberId: "", day: "mon" }, false],
    [{ title: "Swim", memberId: "m", day: "" }, false],
  ])("%j: %s", (fields, expected) => {
    expect(canSaveActivity(fields as Pick<Activity, "title" | "memberId" | "day">)).toBe(expected);
  });
});

describe("saveActivity and deleteActivity", () => {
  it("appends, replaces in place with the title untrimmed, and deletes by id", () => {
    let doc = docWith({ activities: [activity("a", "mon", "08:00"), activity("b", "tue", "")] });
    doc = saveActivity(doc, { ...activity("new", "wed", ""), title: " Judo " });
    doc = saveActivity(doc, { ...activity("a", "sat", "10:00"), location: "Gym" });
    expect(doc.activities.map((a) => [a.id, a.title, a.day, a.location])).toEqual([
      ["a", "a", "sat", "Gym"],
      ["b", "b", "tue", ""],
      ["new", " Judo ", "wed", ""],
    ]);
    const after = deleteActivity(doc, "b");
    expect(after.activities.map((a) => a.id)).toEqual(["a", "new"]);
    expect(deleteActivity(after, "b")).toBe(after);
  });
});
