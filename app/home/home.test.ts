// Run under more than one TZ by `npm test`: clocks are built from local parts, so every
// expectation here holds in every time zone.
import { describe, expect, it } from "vitest";
import { monthFigures } from "../finances/budget";
import { localDate } from "../state/dates";
import { defaultFamilyState } from "../state/defaults";
import { formatMoney } from "../state/format";
import type { Activity, FamilyState, Goal, Member, Reminder, Transaction } from "../state/types";
import {
  averageGoalProgress,
  bannerSummary,
  choresSummary,
  openReminderCount,
  todaysActivities,
  upcomingBirthdays,
  upcomingReminders,
} from "./home";

function member(id: string, birthDate?: string): Member {
  return { id, name: id, role: "kid", age: "", color: "#6366f1", ...(birthDate === undefined ? {} : { birthDate }) };
}

function activity(id: string, day: Activity["day"], time: string): Activity {
  return { id, title: id, memberId: "m", day, time, location: "", notes: "" };
}

function goal(progress: number): Goal {
  return {
    id: String(progress),
    memberId: "m",
    category: "health",
    title: "",
    description: "",
    targetDate: "",
    progress,
  };
}

function expense(date: string, amount: number, type: Transaction["type"] = "expense"): Transaction {
  return { id: date + amount, date, type, amount, note: "" };
}

function reminder(id: string, datetime: string, done = false): Reminder {
  return { id, memberId: "m", title: id, datetime, repeat: "none", done };
}

function docWith(parts: Partial<FamilyState>): FamilyState {
  return { ...defaultFamilyState(), ...parts };
}

describe("bannerSummary", () => {
  it.each([
    [0, 0, 0, null],
    [1, 1, 0, "1 member - 1 activity - 0 goals"],
    [2, 0, 1, "2 members - 0 activities - 1 goal"],
    [3, 2, 2, "3 members - 2 activities - 2 goals"],
  ])("%i members, %i activities, %i goals → %j", (m, a, g, expected) => {
    const doc = docWith({
      members: Array.from({ length: m }, (_, i) => member(`m${i}`)),
      activities: Array.from({ length: a }, (_, i) => activity(`a${i}`, "mon", "")),
      goals: Array.from({ length: g }, (_, i) => goal(i)),
    });
    expect(bannerSummary(doc)).toBe(expected);
  });
});

describe("todaysActivities", () => {
  it("keeps today's weekday only, by time as text, no time first and ties in document order", () => {
    const wednesday = new Date(2025, 2, 12, 23, 30);
    const doc = docWith({
      activities: [
        activity("late", "wed", "17:00"),
        activity("monday", "mon", "08:00"),
        activity("nine-a", "wed", "09:00"),
        activity("untimed", "wed", ""),
        activity("nine-b", "wed", "09:00"),
        activity("early", "wed", "07:30"),
      ],
    });
    expect(todaysActivities(doc, wednesday).map((a) => a.id)).toEqual(["untimed", "early", "nine-a", "nine-b", "late"]);
  });
});

describe("reminders", () => {
  const doc = docWith({
    reminders: [
      reminder("r-may", "2025-05-01T09:00:00.000Z"),
      reminder("r-done", "2020-01-01T09:00:00.000Z", true),
      reminder("r-april-a", "2025-04-01T09:00:00.000Z"),
      reminder("r-overdue", "2021-06-01T09:00:00.000Z"),
      reminder("r-june", "2025-06-01T09:00:00.000Z"),
      reminder("r-april-b", "2025-04-01T09:00:00.000Z"),
    ],
  });

  it("counts every open reminder, overdue ones included", () => {
    expect(openReminderCount(doc)).toBe(5);
  });

  it("lists the four open reminders due first, overdue first, equal instants in document order", () => {
    expect(upcomingReminders(doc).map((r) => r.id)).toEqual(["r-overdue", "r-april-a", "r-april-b", "r-may"]);
  });
});

describe("money", () => {
  const transactions = [
    expense("2025-03-01", 10),
    expense("2025-03-31", 5.5),
    expense("2024-03-15", 100),
    expense("2025-02-28", 1000),
    expense("2025-04-01", 2000),
    expense("2025-03-10", 7, "income"),
  ];
  const doc = docWith({ finances: { monthlyIncome: 0, categories: [], transactions } });

  it.each([
    ["mid-month", new Date(2025, 2, 15, 12, 0)],
    ["just after midnight on the 1st", new Date(2025, 2, 1, 0, 30)],
    ["just before midnight on the last day", new Date(2025, 2, 31, 23, 30)],
  ])("sums this month's expenses only, %s", (_, now) => {
    expect(monthFigures(doc, now).spending).toBe(1550);
  });

  it("totals the budget, reading text and missing amounts as numbers", () => {
    const categories = [
      { id: "a", name: "A", budgeted: 100, color: "" },
      { id: "b", name: "B", budgeted: "50.5" as unknown as number, color: "" },
      { id: "c", name: "C", color: "" } as unknown as FamilyState["finances"]["categories"][number],
    ];
    expect(
      monthFigures(docWith({ finances: { monthlyIncome: 0, categories, transactions: [] } }), new Date()).budget,
    ).toBe(15050);
  });
});

describe("averageGoalProgress", () => {
  it.each([
    [[], 0],
    [[50, 75, 100], 75],
    [[33, 34], 34],
    [[60, 65], 63],
    [[10], 10],
  ])("%j → %i", (progress, expected) => {
    expect(averageGoalProgress(docWith({ goals: progress.map(goal) }))).toBe(expected);
  });
});

describe("upcomingBirthdays", () => {
  // 10 March 2025, a common year; the US changed to summer time on 9 March.
  const march10 = new Date(2025, 2, 10, 18, 45);

  it.each([
    ["today", march10, "2015-03-10", { days: 0, age: 10 }],
    ["tomorrow", march10, "2015-03-11", { days: 1, age: 10 }],
    ["in 30 days", march10, "2015-04-09", { days: 30, age: 10 }],
    ["in 31 days", march10, "2015-04-10", null],
    ["yesterday, so next year", march10, "2015-03-09", null],
    ["across the new year", new Date(2025, 11, 20, 8, 0), "2019-01-05", { days: 16, age: 7 }],
    ["across a daylight-saving change", new Date(2025, 2, 1, 0, 0), "2010-03-20", { days: 19, age: 15 }],
    ["on 29 February, in a common year", new Date(2025, 1, 20, 12, 0), "2016-02-29", { days: 9, age: 9 }],
    ["on 29 February, on 1 March of a common year", new Date(2025, 2, 1, 9, 0), "2016-02-29", { days: 0, age: 9 }],
    ["on 29 February, in a leap year", new Date(2028, 1, 20, 12, 0), "2016-02-29", { days: 9, age: 12 }],
    ["of a child not yet born", march10, "2025-03-20", { days: 10, age: 0 }],
    ["of a birth date years ahead", march10, "2027-03-20", { days: 10, age: -2 }],
  ])("a birthday %s", (_, now, birthDate, expected) => {
    const found = upcomingBirthdays(docWith({ members: [member("m", birthDate)] }), now);
    expect(found.map(({ days, age }) => ({ days, age }))[0] ?? null).toEqual(expected);
  });

  it("skips members without a birth date and sorts by days, ties in document order", () => {
    const doc = docWith({
      members: [
        member("later", "2001-03-25"),
        member("none"),
        member("empty", ""),
        member("soon-a", "1990-03-12"),
        member("soon-b", "1985-03-12"),
      ],
    });
    expect(upcomingBirthdays(doc, march10).map((b) => b.member.id)).toEqual(["soon-a", "soon-b", "later"]);
  });
});

describe("choresSummary", () => {
  const now = localDate(2025, 2, 12, 10);
  const chore = (id: string, assigneeId: string) => ({
    id,
    title: id,
    assigneeId,
    recurrence: "daily" as const,
    days: [],
    points: 1,
    notes: "",
  });
  const earned = (memberId: string, cents: number) => ({
    id: `${memberId}${cents}`,
    memberId,
    kind: "earned",
    cents,
    date: "2025-03-01",
    note: "",
    recordedBy: memberId,
  });

  it("is left out for a family without chores or pocket money", () => {
    expect(choresSummary({ ...defaultFamilyState(), members: [member("ann")] }, now)).toBeNull();
  });

  it("counts today's chores and owes only balances above 0 of members", () => {
    const doc: FamilyState = {
      ...defaultFamilyState(),
      members: [member("ann"), member("ben")],
      chores: [chore("bed", "ann"), chore("bins", "ben")],
      choreLog: [{ id: "bed@2025-03-12", choreId: "bed", memberId: "ann", date: "2025-03-12", points: 1 }],
    };
    expect(choresSummary(doc, now)).toEqual({ due: 2, done: 1, owed: null });
    const ledger = [earned("ann", 1250), earned("ben", -50), earned("gone", 999)];
    expect(choresSummary({ ...doc, pocketMoney: { rates: [], ledger } }, now)?.owed).toBe(formatMoney(12.5));
  });
});
