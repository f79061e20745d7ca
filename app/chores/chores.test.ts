import { describe, expect, it } from "vitest";
import { localDate } from "../state/dates";
import { defaultFamilyState } from "../state/defaults";
import type { Chore, ChoreLogEntry, FamilyState, Member } from "../state/types";
import {
  choreLine,
  deleteChore,
  isDueToday,
  leaderboard,
  memberPoints,
  memberStreak,
  newChore,
  pointsFromInput,
  recurrenceText,
  saveChore,
  todayPlan,
  toggleChoreToday,
  toggleDay,
} from "./chores";

// Local clock readings, so every case names the same calendar day in every time zone.
const WED_12_MARCH = new Date(2025, 2, 12, 10, 0);

function member(id: string): Member {
  return { id, name: id, role: "kid", age: "", color: "#6366f1" };
}

function chore(id: string, fields: Partial<Chore> = {}): Chore {
  return { id, title: id, assigneeId: "ann", recurrence: "daily", days: [], points: 1, notes: "", ...fields };
}

function entry(choreId: string, date: string, memberId = "ann", points = 1): ChoreLogEntry {
  return { id: `${choreId}@${date}`, choreId, memberId, date, points };
}

function family(chores: Chore[] = [], choreLog: ChoreLogEntry[] = []): FamilyState {
  return { ...defaultFamilyState(), members: [member("ann"), member("ben"), member("cy")], chores, choreLog };
}

describe("isDueToday on Wednesday 12 March", () => {
  it.each<[string, Partial<Chore>, boolean]>([
    ["daily", { recurrence: "daily" }, true],
    ["weekly on Wednesday", { recurrence: "weekly", days: ["mon", "wed"] }, true],
    ["weekly on other days", { recurrence: "weekly", days: ["tue", "thu"] }, false],
    ["weekly without days", { recurrence: "weekly", days: [] }, false],
    ["once, dated today", { recurrence: "once", dueDate: "2025-03-12" }, true],
    ["once, dated yesterday", { recurrence: "once", dueDate: "2025-03-11" }, false],
    ["once, without a date", { recurrence: "once" }, false],
    ["an unknown recurrence", { recurrence: "monthly" as Chore["recurrence"] }, false],
  ])("%s → %s", (_, fields, due) => {
    expect(isDueToday(chore("c", fields), WED_12_MARCH)).toBe(due);
  });

  it("reads a weekly chore stored without days as never due", () => {
    const { days: _, ...withoutDays } = chore("c", { recurrence: "weekly" });
    expect(isDueToday(withoutDays as Chore, WED_12_MARCH)).toBe(false);
    expect(recurrenceText(withoutDays as Chore)).toBe("Weekly");
  });

  it("uses the local day just before midnight, never the UTC one", () => {
    expect(isDueToday(chore("c", { recurrence: "once", dueDate: "2025-03-12" }), new Date(2025, 2, 12, 23, 59))).toBe(
      true,
    );
    expect(isDueToday(chore("c", { recurrence: "weekly", days: ["wed"] }), new Date(2025, 2, 12, 0, 1))).toBe(true);
  });
});

describe("toggleChoreToday", () => {
  it("ticks with the chore's assignee, points and today's local key; a second tick removes the entry", () => {
    const doc = family([chore("bed", { assigneeId: "ben", points: 3 })]);
    const ticked = toggleChoreToday(doc, "bed", new Date(2025, 2, 12, 23, 30));
    const [made] = ticked.choreLog;
    expect(ticked.choreLog).toEqual([{ id: made?.id, choreId: "bed", memberId: "ben", date: "2025-03-12", points: 3 }]);
    expect(toggleChoreToday(ticked, "bed", new Date(2025, 2, 12, 8, 0)).choreLog).toEqual([]);
  });

  it("keeps one entry per day: ticks on two days leave two entries", () => {
    let doc = family([chore("bed")]);
    doc = toggleChoreToday(doc, "bed", new Date(2025, 2, 11, 9));
    doc = toggleChoreToday(doc, "bed", new Date(2025, 2, 12, 9));
    expect(doc.choreLog.map((e) => e.date)).toEqual(["2025-03-11", "2025-03-12"]);
  });

  it("unticking leaves other days and other chores alone, and removes a duplicate of the day too", () => {
    const log = [entry("bed", "2025-03-11"), entry("bed", "2025-03-12"), entry("dishes", "2025-03-12")];
    const duplicate = { ...entry("bed", "2025-03-12"), id: "dup" };
    const doc = family([chore("bed"), chore("dishes")], [...log, duplicate]);
    expect(toggleChoreToday(doc, "bed", WED_12_MARCH).choreLog).toEqual([log[0], log[2]]);
  });

  it("changes nothing for a chore that does not exist", () => {
    const doc = family([chore("bed")]);
    expect(toggleChoreToday(doc, "gone", WED_12_MARCH)).toBe(doc);
  });
});

describe("memberStreak", () => {
  // A nearby "now" in the evening, so stepping back by 24 hours would land on the wrong day at a clock change.
  it.each<[string, Date, string[], number]>([
    ["today and yesterday", WED_12_MARCH, ["2025-03-12", "2025-03-11", "2025-03-09"], 2],
    ["yesterday only", WED_12_MARCH, ["2025-03-11", "2025-03-10"], 0],
    ["nothing", WED_12_MARCH, [], 0],
    ["across a month end", new Date(2025, 2, 1, 8), ["2025-03-01", "2025-02-28", "2025-02-27"], 3],
    ["across a leap day and a year end", new Date(2024, 2, 1, 8), ["2024-03-01", "2024-02-29"], 2],
    ["across New Year", new Date(2025, 0, 1, 8), ["2025-01-01", "2024-12-31"], 2],
    ["in the year 50", localDate(50, 2, 1, 8), ["0050-03-01", "0050-02-28"], 2],
    // Los Angeles moves its clocks on 9 March and 2 November 2025; other zones see plain days.
    ["across the spring clock change", new Date(2025, 2, 10, 0, 30), ["2025-03-10", "2025-03-09", "2025-03-08"], 3],
    ["across the autumn clock change", new Date(2025, 10, 2, 23, 30), ["2025-11-02", "2025-11-01"], 2],
  ])("%s → %i", (_, now, dates, streak) => {
    const doc = family(
      [],
      dates.map((d) => entry("bed", d)),
    );
    expect(memberStreak(doc, "ann", now)).toBe(streak);
  });

  it("counts a day once however many chores were ticked, and only the member's own entries", () => {
    const doc = family(
      [],
      [entry("a", "2025-03-12"), entry("b", "2025-03-12"), entry("c", "2025-03-11", "ben"), entry("d", "2025-03-11")],
    );
    expect(memberStreak(doc, "ann", WED_12_MARCH)).toBe(2);
    expect(memberStreak(doc, "ben", WED_12_MARCH)).toBe(0);
  });
});

describe("points", () => {
  it("sum the member's entries over all time; an entry without points counts 0", () => {
    const noPoints = { ...entry("c", "2023-01-02"), points: undefined } as unknown as ChoreLogEntry;
    const doc = family([], [entry("a", "2020-01-01", "ann", 5), entry("b", "2025-03-12", "ann", 2), noPoints]);
    expect(memberPoints(doc, "ann")).toBe(7);
    expect(memberPoints(doc, "ben")).toBe(0);
  });

  it("drop by the deleted chore's entries, which go in the same change", () => {
    const doc = family(
      [chore("bed"), chore("dishes")],
      [
        entry("bed", "2025-03-11", "ann", 2),
        entry("dishes", "2025-03-11", "ann", 3),
        entry("bed", "2025-03-12", "ben", 4),
      ],
    );
    const after = deleteChore(doc, "bed");
    expect(after.chores.map((c) => c.id)).toEqual(["dishes"]);
    expect(after.choreLog.map((e) => e.choreId)).toEqual(["dishes"]);
    expect([memberPoints(after, "ann"), memberPoints(after, "ben")]).toEqual([3, 0]);
    expect(deleteChore(after, "bed")).toBe(after);
  });

  it("already earned stay when the chore's points change; the next tick earns the new value", () => {
    let doc = family([chore("bed", { points: 2 })]);
    doc = toggleChoreToday(doc, "bed", new Date(2025, 2, 11, 9));
    doc = saveChore(doc, chore("bed", { points: 5 }));
    expect(memberPoints(doc, "ann")).toBe(2);
    doc = toggleChoreToday(doc, "bed", WED_12_MARCH);
    expect(memberPoints(doc, "ann")).toBe(7);
  });

  it.each([
    ["", 0],
    ["3", 3],
    ["0", 0],
    ["2.5", 2.5],
    ["-4", 0],
  ])("typed %j are stored as %d", (text, points) => {
    expect(pointsFromInput(text)).toBe(points);
  });
});

describe("leaderboard", () => {
  it("orders by points, equal points in member order, each with its streak", () => {
    const doc = family(
      [],
      [entry("a", "2025-03-12", "cy", 2), entry("b", "2025-03-10", "ben", 5), entry("c", "2025-03-12", "ann", 2)],
    );
    expect(leaderboard(doc, WED_12_MARCH).map((r) => [r.member.id, r.points, r.streak])).toEqual([
      ["ben", 5, 0],
      ["ann", 2, 1],
      ["cy", 2, 1],
    ]);
  });
});

describe("todayPlan", () => {
  it("groups due chores by member in member order, counts done, and gathers non-members as unassigned", () => {
    const doc = family(
      [
        chore("dishes", { assigneeId: "ben" }),
        chore("bed", { assigneeId: "ann" }),
        chore("trash", { assigneeId: "ben", recurrence: "weekly", days: ["sat"] }),
        chore("feed", { assigneeId: "ben", recurrence: "weekly", days: ["wed"] }),
        chore("walk", { assigneeId: "removed" }),
        chore("old", { assigneeId: "removed", recurrence: "once", dueDate: "2025-03-11" }),
      ],
      [entry("feed", "2025-03-12", "ben"), entry("dishes", "2025-03-11", "ben")],
    );
    const plan = todayPlan(doc, WED_12_MARCH);
    expect(plan.members.map((m) => [m.member.id, m.chores.map((c) => [c.chore.id, c.done]), m.done])).toEqual([
      ["ann", [["bed", false]], 0],
      [
        "ben",
        [
          ["dishes", false],
          ["feed", true],
        ],
        1,
      ],
    ]);
    expect(plan.unassigned.map((c) => c.id)).toEqual(["walk"]);
  });
});

describe("recurrence texts", () => {
  it.each<[Partial<Chore>, string]>([
    [{ recurrence: "daily", points: 1 }, "Every day • 1 pt"],
    [{ recurrence: "daily", points: 3 }, "Every day • 3 pts"],
    [{ recurrence: "daily", points: 0 }, "Every day • 0 pts"],
    [{ recurrence: "weekly", days: ["fri", "mon"] }, "Fri, Mon • 1 pt"],
    [{ recurrence: "weekly", days: ["mon", "wed", "fri"] }, "Mon, Wed, Fri • 1 pt"],
    [{ recurrence: "weekly", days: [] }, "Weekly • 1 pt"],
    [{ recurrence: "once" }, "One-time • 1 pt"],
    [{ recurrence: "daily", points: undefined }, "Every day • 0 pts"],
  ])("%j reads %j", (fields, line) => {
    expect(choreLine(chore("c", fields))).toBe(line);
  });

  it("writes a one-time chore's date through the date format, on its own calendar day", () => {
    const text = recurrenceText(chore("c", { recurrence: "once", dueDate: "2025-03-01" }));
    expect(text).toMatch(/^Due /);
    expect(text).toContain("2025");
    expect(text).toMatch(/\b1\b/);
    expect(text).not.toMatch(/\b(28|29)\b/);
  });
});

describe("chore editing", () => {
  it("starts a new chore daily, every day, one point, for the first member", () => {
    const fresh = newChore(family());
    expect(fresh).toEqual({
      id: fresh.id,
      title: "",
      assigneeId: "ann",
      recurrence: "daily",
      days: ["mon", "tue", "wed", "thu", "fri", "sat", "sun"],
      points: 1,
      notes: "",
    });
  });

  it("keeps weekly days in the order they were switched on", () => {
    let days = toggleDay([], "fri");
    days = toggleDay(days, "mon");
    expect(days).toEqual(["fri", "mon"]);
    days = toggleDay(days, "fri");
    expect(toggleDay(days, "fri")).toEqual(["mon", "fri"]);
  });
});
