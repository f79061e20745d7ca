import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { Book, FamilyState, Grade, Homework, Member, MemberRole, Subject } from "../state/types";
import {
  averageText,
  canSaveGrade,
  canSaveHomework,
  childChipText,
  childGrades,
  childHomework,
  chooseChild,
  deleteSubject,
  gradePercent,
  isHomeworkOverdue,
  newGrade,
  newHomework,
  openTaskCount,
  openTaskText,
  roundHalfUp,
  saveBook,
  saveGrade,
  saveHomework,
  saveSubject,
  subjectAverage,
  toggleHomework,
} from "./education";

function member(id: string, role: MemberRole, age = ""): Member {
  return { id, name: id, role, age, color: "#6366f1" };
}

const subject = (id: string, kidId = "kid"): Subject => ({ id, kidId, name: id, color: "#10b981" });

function homework(id: string, dueDate: string, fields: Partial<Homework> = {}): Homework {
  return { id, kidId: "kid", subjectId: "math", title: id, dueDate, done: false, ...fields };
}

function grade(id: string, score: number, max: number, fields: Partial<Grade> = {}): Grade {
  return { id, kidId: "kid", subjectId: "math", score, max, label: "", date: "", ...fields };
}

function school(education: Partial<FamilyState["education"]>, members = [member("kid", "kid")]): FamilyState {
  const doc = defaultFamilyState();
  return { ...doc, members, education: { ...doc.education, ...education } };
}

describe("chooseChild", () => {
  const family = [member("mum", "parent"), member("ann", "kid"), member("ben", "kid")];
  it.each<[string, Member[], string | null, string | undefined]>([
    ["first child when none is chosen yet", family, null, "ann"],
    ["the chosen child while still a child", family, "ben", "ben"],
    [
      "the first child again when the chosen one is removed",
      [member("mum", "parent"), member("ann", "kid")],
      "ben",
      "ann",
    ],
    [
      "the first remaining child when the chosen one becomes a parent",
      [member("ann", "parent"), member("ben", "kid")],
      "ann",
      "ben",
    ],
    ["nobody in a family of parents", [member("mum", "parent")], "ann", undefined],
    ["nobody when a parent id is asked for", [member("mum", "parent")], "mum", undefined],
  ])("%s", (_, members, chosen, expected) => {
    expect(chooseChild(school({}, members), chosen)?.id).toBe(expected);
  });

  it.each([
    ["8", "kid • 8"],
    ["", "kid"],
  ])("a child aged %j shows as %j", (age, text) => {
    expect(childChipText(member("kid", "kid", age))).toBe(text);
  });
});

describe("averages and open tasks", () => {
  it.each<[string, Grade[], number | null]>([
    ["42/50 and 90/100 average to 87", [grade("a", 42, 50), grade("b", 90, 100)], 87],
    ["one grade of 1/8 rounds 12.5 up", [grade("a", 1, 8)], 13],
    ["7/40 rounds 17.5 up", [grade("a", 7, 40)], 18],
    ["unrounded percentages are averaged: 1/3 and 2/3 give 50", [grade("a", 1, 3), grade("b", 2, 3)], 50],
    ["a stored maximum of 0 counts as 1", [grade("a", 1, 0)], 100],
    ["no grades", [], null],
    [
      "grades of another subject or child do not count",
      [grade("a", 1, 2, { subjectId: "art" }), grade("b", 1, 2, { kidId: "other" })],
      null,
    ],
  ])("%s", (_, grades, average) => {
    expect(subjectAverage(school({ grades }), "kid", "math")).toBe(average);
  });

  it("shows the average or that there are none", () => {
    expect([averageText(87), averageText(null)]).toEqual(["Avg 87%", "No grades yet"]);
  });

  it("reads a missing score as 0 and a missing maximum as 1", () => {
    const stored = { id: "g", kidId: "kid", subjectId: "math", label: "", date: "" } as unknown as Grade;
    expect(gradePercent(stored)).toBe(0);
    expect(gradePercent({ ...stored, score: 1 })).toBe(100);
    expect(roundHalfUp(gradePercent(grade("x", 42, 50)))).toBe(84);
  });

  it("counts the child's open homework in the subject, and says task for exactly one", () => {
    const doc = school({
      homework: [
        homework("a", "", { done: true }),
        homework("b", ""),
        homework("c", "", { subjectId: "art" }),
        homework("d", "", { kidId: "other" }),
      ],
    });
    expect(openTaskCount(doc, "kid", "math")).toBe(1);
    expect([0, 1, 2].map(openTaskText)).toEqual(["0 open tasks", "1 open task", "2 open tasks"]);
  });
});

describe("orders", () => {
  it("lists homework undated first, then by due date, keeping list order for equal dates and done ones", () => {
    const doc = school({
      homework: [
        homework("tomorrow", "2025-03-13"),
        homework("other-kid", "", { kidId: "other" }),
        homework("yesterday-1", "2025-03-11", { done: true }),
        homework("undated", ""),
        homework("yesterday-2", "2025-03-11"),
      ],
    });
    expect(childHomework(doc, "kid").map((h) => h.id)).toEqual(["undated", "yesterday-1", "yesterday-2", "tomorrow"]);
  });

  it("lists grades latest first, undated last, keeping list order for equal dates", () => {
    const doc = school({
      grades: [
        grade("undated-1", 1, 1),
        grade("march-1", 1, 1, { date: "2025-03-01" }),
        grade("may", 1, 1, { date: "2025-05-01" }),
        grade("undated-2", 1, 1),
        grade("march-2", 1, 1, { date: "2025-03-01" }),
        grade("january", 1, 1, { date: "2025-01-20" }),
      ],
    });
    expect(childGrades(doc, "kid").map((g) => g.id)).toEqual([
      "may",
      "march-1",
      "march-2",
      "january",
      "undated-1",
      "undated-2",
    ]);
  });
});

describe("isHomeworkOverdue", () => {
  it.each([
    ["due yesterday, open", "2025-03-11", false, true],
    ["due yesterday, done", "2025-03-11", true, false],
    ["due today", "2025-03-12", false, false],
    ["due tomorrow", "2025-03-13", false, false],
    ["no due date", "", false, false],
    ["due last year", "2024-12-31", false, true],
  ])("%s: %s", (_, dueDate, done, overdue) => {
    expect(isHomeworkOverdue(homework("h", dueDate as string, { done: done as boolean }), "2025-03-12")).toBe(overdue);
  });
});

describe("new records and saving", () => {
  const doc = school({ subjects: [subject("art", "other"), subject("math"), subject("music")] });

  it("starts homework and grades on the child's first subject, grades dated today", () => {
    expect(newHomework(doc, "kid")).toMatchObject({
      kidId: "kid",
      subjectId: "math",
      title: "",
      dueDate: "",
      done: false,
    });
    expect(newGrade(doc, "kid", "2025-03-12")).toMatchObject({
      kidId: "kid",
      subjectId: "math",
      score: 0,
      max: 100,
      label: "",
      date: "2025-03-12",
    });
    expect(newHomework(doc, "nobody").subjectId).toBe("");
  });

  it("saves each kind by id in its own list, appending new ones and keeping texts as typed", () => {
    let next = saveSubject(doc, { ...subject("math"), name: " Maths " });
    next = saveSubject(next, subject("science"));
    next = saveHomework(next, homework("h", ""));
    next = saveGrade(next, grade("g", 3, 4));
    const book: Book = { id: "b", kidId: "kid", title: "Matilda", author: "", status: "reading", progress: 40 };
    next = saveBook(next, book);
    next = saveBook(next, { ...book, status: "done" });
    expect(next.education.subjects.map((s) => [s.id, s.name])).toEqual([
      ["art", "art"],
      ["math", " Maths "],
      ["music", "music"],
      ["science", "science"],
    ]);
    expect(next.education.homework.map((h) => h.id)).toEqual(["h"]);
    expect(next.education.grades.map((g) => g.id)).toEqual(["g"]);
    // The progress is kept through a status change, so switching back shows it again.
    expect(next.education.reading).toEqual([{ ...book, status: "done" }]);
  });

  it("deletes a subject without touching its homework and grades, which then count nowhere", () => {
    const before = school({ subjects: [subject("math")], homework: [homework("h", "")], grades: [grade("g", 1, 2)] });
    const after = deleteSubject(before, "math");
    expect(after.education.subjects).toEqual([]);
    expect(after.education.homework).toBe(before.education.homework);
    expect(after.education.grades).toBe(before.education.grades);
    const replacement = saveSubject(after, subject("new-math"));
    expect(subjectAverage(replacement, "kid", "new-math")).toBeNull();
    expect(openTaskCount(replacement, "kid", "new-math")).toBe(0);
  });

  it("toggles homework done and back, and leaves the document alone for an unknown id", () => {
    const before = school({ homework: [homework("h", "")] });
    const once = toggleHomework(before, "h");
    expect(once.education.homework[0]?.done).toBe(true);
    expect(toggleHomework(once, "h").education.homework[0]?.done).toBe(false);
    expect(toggleHomework(before, "zzz")).toBe(before);
    expect(deleteSubject(before, "zzz")).toBe(before);
  });

  it.each([
    [{ subjectId: "math", score: 0, max: 100 }, true],
    [{ subjectId: "", score: 5, max: 100 }, false],
    [{ subjectId: "math", score: undefined, max: 100 }, false],
    [{ subjectId: "math", score: 5, max: 0 }, false],
    [{ subjectId: "math", score: 5, max: 0.5 }, true],
  ])("grade %j can be saved: %s", (fields, allowed) => {
    expect(canSaveGrade(fields)).toBe(allowed);
  });

  it.each([
    ["Read", "math", true],
    [" ", "math", false],
    ["Read", "", false],
  ])("homework %j on %j can be saved: %s", (title, subjectId, allowed) => {
    expect(canSaveHomework({ title, subjectId })).toBe(allowed);
  });
});
