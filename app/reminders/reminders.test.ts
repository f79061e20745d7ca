import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { formatDateTime } from "../state/format";
import type { FamilyState, Member, Reminder, ReminderRepeat } from "../state/types";
import {
  canSaveReminder,
  deleteReminder,
  dueAnnouncements,
  isOverdue,
  newReminder,
  notePermissionAnswer,
  recentlyDoneList,
  reminderWhenLine,
  saveReminder,
  toggleReminderDone,
  upcomingList,
} from "./reminders";

const NOW = new Date("2025-03-12T17:00:00.000Z");
const MINUTE = 60_000;

function member(id: string, name = id): Member {
  return { id, name, role: "parent", age: "", color: "#6366f1" };
}

function reminder(id: string, datetime: string, fields: Partial<Reminder> = {}): Reminder {
  return { id, memberId: "ann", title: id, datetime, repeat: "none", done: false, ...fields };
}

function minutesFromNow(minutes: number): string {
  return new Date(NOW.getTime() + minutes * MINUTE).toISOString();
}

function docWith(reminders: Reminder[], members = [member("ann", "Ann")]): FamilyState {
  return { ...defaultFamilyState(), members, reminders };
}

const ids = (list: readonly Reminder[]) => list.map((r) => r.id);

describe("upcomingList", () => {
  it("lists open reminders earliest first; equal instants keep document order; unreadable last", () => {
    const doc = docWith([
      reminder("later", "2025-04-01T09:00:00.000Z"),
      reminder("bad", "not a date"),
      reminder("overdue", "2024-12-01T09:00:00.000Z"),
      reminder("done", "2024-01-01T00:00:00.000Z", { done: true }),
      reminder("tie-1", "2025-03-20T10:00:00.000Z"),
      // The same instant written in another form.
      reminder("tie-2", "2025-03-20T11:00:00+01:00"),
      reminder("empty", ""),
    ]);
    expect(ids(upcomingList(doc))).toEqual(["overdue", "tie-1", "tie-2", "later", "bad", "empty"]);
  });
});

describe("recentlyDoneList", () => {
  it("shows the twenty latest-due of 25 done reminders, latest first", () => {
    // Stored in a shuffled order, so the cut cannot simply follow document order.
    const days = Array.from({ length: 25 }, (_, i) => ((i * 7) % 25) + 1);
    const doc = docWith([
      ...days.map((day) =>
        reminder(`d${day}`, `2025-01-${String(day).padStart(2, "0")}T12:00:00.000Z`, { done: true }),
      ),
      reminder("open", "2025-02-01T12:00:00.000Z"),
    ]);
    const expected = Array.from({ length: 20 }, (_, i) => `d${25 - i}`);
    expect(ids(recentlyDoneList(doc))).toEqual(expected);
    expect(doc.reminders).toHaveLength(26);
  });

  it("keeps document order among equal due times", () => {
    const doc = docWith([
      reminder("a", "2025-01-01T00:00:00.000Z", { done: true }),
      reminder("b", "2025-01-01T00:00:00.000Z", { done: true }),
      reminder("c", "2025-01-02T00:00:00.000Z", { done: true }),
    ]);
    expect(ids(recentlyDoneList(doc))).toEqual(["c", "a", "b"]);
  });
});

describe("dueAnnouncements", () => {
  it.each([
    ["due just now", 0, true],
    ["due 4 minutes ago", -4, true],
    ["due 4 minutes 59 seconds ago", -(4 + 59 / 60), true],
    ["due exactly 5 minutes ago", -5, false],
    ["due 6 minutes ago", -6, false],
    ["due in a second", 1 / 60, false],
    ["due in an hour", 60, false],
  ])("announces a reminder %s: %s", (_, minutes, expected) => {
    const doc = docWith([reminder("r", minutesFromNow(minutes))]);
    expect(dueAnnouncements(doc, NOW, new Set()).map((a) => a.id)).toEqual(expected ? ["r"] : []);
  });

  it("skips done, already announced, undated and unreadable reminders; the rest in document order", () => {
    const doc = docWith([
      reminder("second", minutesFromNow(-1)),
      reminder("done", minutesFromNow(-1), { done: true }),
      reminder("seen", minutesFromNow(-1)),
      reminder("undated", ""),
      reminder("bad", "yesterday-ish"),
      reminder("first-due", minutesFromNow(-3)),
    ]);
    expect(dueAnnouncements(doc, NOW, new Set(["seen"])).map((a) => a.id)).toEqual(["second", "first-due"]);
  });

  it("titles the notification with the reminder and names the member, or Family once removed", () => {
    const datetime = minutesFromNow(-2);
    const doc = docWith(
      [reminder("kept", datetime, { title: "Pay water bill" }), reminder("orphan", datetime, { memberId: "gone" })],
      [member("ann", "Ann")],
    );
    expect(dueAnnouncements(doc, NOW, new Set())).toEqual([
      { id: "kept", title: "Pay water bill", body: `Ann • ${formatDateTime(datetime)}` },
      { id: "orphan", title: "orphan", body: `Family • ${formatDateTime(datetime)}` },
    ]);
  });
});

describe("newReminder", () => {
  it("is for the first member, due an hour from now to the minute, not repeating, open", () => {
    const fresh = newReminder(docWith([], [member("b"), member("c")]), new Date("2025-03-12T17:20:45.678Z"));
    expect(fresh).toEqual({
      id: fresh.id,
      memberId: "b",
      title: "",
      datetime: "2025-03-12T18:20:00.000Z",
      repeat: "none",
      done: false,
    });
    expect(newReminder(docWith([], []), NOW).memberId).toBe("");
  });
});

describe("canSaveReminder", () => {
  it.each([
    [{ title: "Bill", datetime: "2025-03-12T18:00:00.000Z", memberId: "ann" }, true],
    [{ title: " Bill ", datetime: "2025-03-12T18:00:00.000Z", memberId: "gone" }, true],
    [{ title: "  ", datetime: "2025-03-12T18:00:00.000Z", memberId: "ann" }, false],
    [{ title: "Bill", datetime: "", memberId: "ann" }, false],
    [{ title: "Bill", datetime: "2025-03-12T18:00:00.000Z", memberId: "" }, false],
  ])("%j: %s", (fields, expected) => {
    expect(canSaveReminder(fields)).toBe(expected);
  });
});

describe("overdue and the line under the title", () => {
  it.each([
    [-1 / 60, true],
    [0, false],
    [1, false],
  ])("a reminder due %f minutes from now is overdue: %s", (minutes, expected) => {
    expect(isOverdue({ datetime: minutesFromNow(minutes) }, NOW)).toBe(expected);
  });

  it.each<[ReminderRepeat | undefined, string]>([
    ["none", ""],
    ["weekly", " • repeats weekly"],
    ["daily", " • repeats daily"],
    [undefined, ""],
  ])("repeat %s adds %j after the date", (repeat, suffix) => {
    const datetime = "2025-03-12T18:00:00.000Z";
    expect(reminderWhenLine({ datetime, repeat: repeat as ReminderRepeat })).toBe(formatDateTime(datetime) + suffix);
  });
});

describe("edits", () => {
  it("saves the reminder whole, due time in the full UTC form and title untrimmed", () => {
    let doc = docWith([reminder("a", "2025-03-12T18:00:00.000Z")]);
    doc = saveReminder(doc, reminder("b", "2025-03-13T09:30:00+02:00", { title: " Call Gran " }));
    doc = saveReminder(doc, reminder("a", "2025-03-12T18:00:00.000Z", { repeat: "monthly" }));
    expect(doc.reminders).toEqual([
      reminder("a", "2025-03-12T18:00:00.000Z", { repeat: "monthly" }),
      reminder("b", "2025-03-13T07:30:00.000Z", { title: " Call Gran " }),
    ]);
  });

  it("ticks a weekly reminder off and back on without creating another occurrence", () => {
    const weekly = reminder("w", "2025-03-12T18:00:00.000Z", { repeat: "weekly" });
    const ticked = toggleReminderDone(docWith([weekly]), "w");
    expect(ticked.reminders).toEqual([{ ...weekly, done: true }]);
    expect(ids(upcomingList(ticked))).toEqual([]);
    expect(ids(recentlyDoneList(ticked))).toEqual(["w"]);
    expect(toggleReminderDone(ticked, "w").reminders).toEqual([weekly]);
    expect(toggleReminderDone(ticked, "missing")).toBe(ticked);
  });

  it("deletes by id, and an unknown id changes nothing", () => {
    const doc = docWith([reminder("a", ""), reminder("b", "")]);
    expect(ids(deleteReminder(doc, "a").reminders)).toEqual(["b"]);
    expect(deleteReminder(doc, "zzz")).toBe(doc);
  });

  it.each([
    ["granted", true],
    ["denied", false],
    ["default", false],
  ])("records the permission answer %s", (answer, allowed) => {
    const doc = notePermissionAnswer(docWith([]), answer);
    expect(doc.settings).toEqual({ remindersAsked: true, notificationsAllowed: allowed });
  });
});
