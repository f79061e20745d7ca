// The children's schooling: which child is shown, the orders and figures of the four tabs, and
// the edits of subjects, homework, grades and books. Pure functions; "today" is passed in.

import { newId } from "../state/ids";
import { removeById, toggleById, upsertById } from "../state/lists";
import type { Book, DateText, Education, FamilyState, Grade, Homework, Member, Subject } from "../state/types";

export type EducationTab = "subjects" | "homework" | "grades" | "reading";

export const EDUCATION_TABS: readonly { id: EducationTab; label: string }[] = [
  { id: "subjects", label: "Subjects" },
  { id: "homework", label: "Homework" },
  { id: "grades", label: "Grades" },
  { id: "reading", label: "Reading" },
];

export const BOOK_STATUSES: readonly Book["status"][] = ["to-read", "reading", "done"];

/** Stored numbers may be missing or text in older documents; those read as 0. */
export function readNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

/** Halves go up. Percentages carry binary fractions, so a half a hair below .5 still counts as one. */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5 + 1e-9);
}

export function childrenOf(doc: FamilyState): Member[] {
  return doc.members.filter((m) => m.role === "kid");
}

/** The chosen child while it is still a child; otherwise the first child, or none without children. */
export function chooseChild(doc: FamilyState, chosenId: string | null): Member | undefined {
  const children = childrenOf(doc);
  return children.find((c) => c.id === chosenId) ?? children[0];
}

/** "Maya • 8", or the name alone when no age is given. */
export function childChipText(child: Member): string {
  return child.age ? `${child.name} • ${child.age}` : child.name;
}

export function childSubjects(doc: FamilyState, kidId: string): Subject[] {
  return doc.education.subjects.filter((s) => s.kidId === kidId);
}

/** Undated first, then by due date; sort is stable, so equal dates keep list order. */
export function childHomework(doc: FamilyState, kidId: string): Homework[] {
  return doc.education.homework
    .filter((h) => h.kidId === kidId)
    .toSorted((a, b) => compareText(a.dueDate ?? "", b.dueDate ?? ""));
}

/** Latest date first, undated last; equal dates keep list order. */
export function childGrades(doc: FamilyState, kidId: string): Grade[] {
  return doc.education.grades
    .filter((g) => g.kidId === kidId)
    .toSorted((a, b) => {
      const [x, y] = [a.date ?? "", b.date ?? ""];
      if (x === "" || y === "") return Number(x === "") - Number(y === "");
      return compareText(y, x);
    });
}

export function childBooks(doc: FamilyState, kidId: string): Book[] {
  return doc.education.reading.filter((b) => b.kidId === kidId);
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Unrounded; a missing or zero maximum counts as 1 so a stray record never divides by zero. */
export function gradePercent(grade: Grade): number {
  const max = readNumber(grade.max) || 1;
  return (readNumber(grade.score) * 100) / max;
}

/** The mean of the unrounded percentages of the child's grades in a subject; null without grades. */
export function subjectAverage(doc: FamilyState, kidId: string, subjectId: string): number | null {
  const grades = doc.education.grades.filter((g) => g.kidId === kidId && g.subjectId === subjectId);
  if (grades.length === 0) return null;
  const sum = grades.reduce((total, g) => total + gradePercent(g), 0);
  return roundHalfUp(sum / grades.length);
}

export function averageText(average: number | null): string {
  return average === null ? "No grades yet" : `Avg ${average}%`;
}

export function openTaskCount(doc: FamilyState, kidId: string, subjectId: string): number {
  return doc.education.homework.filter((h) => h.kidId === kidId && h.subjectId === subjectId && !h.done).length;
}

export function openTaskText(count: number): string {
  return `${count} open task${count === 1 ? "" : "s"}`;
}

/** Overdue from the day after the due date; due today is still on time. */
export function isHomeworkOverdue(homework: Homework, today: DateText): boolean {
  return Boolean(homework.dueDate) && homework.dueDate < today && !homework.done;
}

export function newSubject(kidId: string): Subject {
  return { id: newId(), kidId, name: "", color: "#6366f1" };
}

export function newHomework(doc: FamilyState, kidId: string): Homework {
  const subjectId = childSubjects(doc, kidId)[0]?.id ?? "";
  return { id: newId(), kidId, subjectId, title: "", dueDate: "", done: false };
}

export function newGrade(doc: FamilyState, kidId: string, today: DateText): Grade {
  const subjectId = childSubjects(doc, kidId)[0]?.id ?? "";
  return { id: newId(), kidId, subjectId, score: 0, max: 100, label: "", date: today };
}

export function newBook(kidId: string): Book {
  return { id: newId(), kidId, title: "", author: "", status: "reading", progress: 0 };
}

export function canSaveSubject(subject: Pick<Subject, "name">): boolean {
  return subject.name.trim() !== "";
}

export function canSaveHomework(homework: Pick<Homework, "title" | "subjectId">): boolean {
  return homework.title.trim() !== "" && homework.subjectId !== "";
}

/** `score` is undefined while no score has been given. */
export function canSaveGrade(grade: { subjectId: string; score: number | undefined; max: number }): boolean {
  return grade.subjectId !== "" && grade.score !== undefined && grade.max > 0;
}

export function canSaveBook(book: Pick<Book, "title">): boolean {
  return book.title.trim() !== "";
}

type ListKey = keyof Education;

function withList<K extends ListKey>(doc: FamilyState, key: K, list: Education[K]): FamilyState {
  return list === doc.education[key] ? doc : { ...doc, education: { ...doc.education, [key]: list } };
}

// Saves replace by id or append; deletions touch no other record, so a deleted subject's
// homework and grades stay and show their fallbacks.
export const saveSubject = (doc: FamilyState, s: Subject) =>
  withList(doc, "subjects", upsertById(doc.education.subjects, s));
export const deleteSubject = (doc: FamilyState, id: string) =>
  withList(doc, "subjects", removeById(doc.education.subjects, id));
export const saveHomework = (doc: FamilyState, h: Homework) =>
  withList(doc, "homework", upsertById(doc.education.homework, h));
export const deleteHomework = (doc: FamilyState, id: string) =>
  withList(doc, "homework", removeById(doc.education.homework, id));
export const toggleHomework = (doc: FamilyState, id: string) =>
  withList(doc, "homework", toggleById(doc.education.homework, id, "done"));
export const saveGrade = (doc: FamilyState, g: Grade) => withList(doc, "grades", upsertById(doc.education.grades, g));
export const deleteGrade = (doc: FamilyState, id: string) =>
  withList(doc, "grades", removeById(doc.education.grades, id));
export const saveBook = (doc: FamilyState, b: Book) => withList(doc, "reading", upsertById(doc.education.reading, b));
export const deleteBook = (doc: FamilyState, id: string) =>
  withList(doc, "reading", removeById(doc.education.reading, id));
