import { repairDocument } from "../state/repair";
import { mergeStored } from "../state/store";
import type { FamilyState } from "../state/types";

/** `kinloom-family-YYYY-MM-DD.json`, dated by the local calendar. */
export function exportFileName(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `kinloom-family-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.json`;
}

export interface SectionCount {
  label: string;
  count: number;
}

/** What a document holds, section by section, for the user to check before it replaces theirs. */
export function sectionCounts(doc: FamilyState): SectionCount[] {
  const feedEvents = doc.feeds.reduce((sum, feed) => sum + feed.events.length, 0);
  return [
    { label: "Members", count: doc.members.length },
    { label: "Schedule activities", count: doc.activities.length },
    { label: "Budget categories", count: doc.finances.categories.length },
    { label: "Transactions", count: doc.finances.transactions.length },
    { label: "Goals", count: doc.goals.length },
    { label: "Subjects", count: doc.education.subjects.length },
    { label: "Homework", count: doc.education.homework.length },
    { label: "Grades", count: doc.education.grades.length },
    { label: "Books", count: doc.education.reading.length },
    { label: "Reminders", count: doc.reminders.length },
    { label: "Chores", count: doc.chores.length },
    { label: "Chore log entries", count: doc.choreLog.length },
    { label: "Pocket money entries", count: doc.pocketMoney?.ledger.length ?? 0 },
    { label: "Shopping items", count: doc.shopping.length },
    { label: "Calendar feeds", count: doc.feeds.length },
    { label: "Feed events", count: feedEvents },
  ];
}

export type ImportCheck = { ok: true; doc: FamilyState; setAside: number } | { ok: false; error: string };

const FAMILY_KEYS = ["members", "finances", "reminders", "chores", "shopping"];

/**
 * Reads a file as a family document: it must be a JSON object that looks like one, and it is
 * loaded as stored documents are (defaults merged in, unreadable parts set aside).
 */
export function checkImport(text: string): ImportCheck {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: "This file is not JSON, so it cannot be family data." };
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    return { ok: false, error: "This file does not hold a family document." };
  }
  if (!FAMILY_KEYS.some((key) => key in value)) {
    return { ok: false, error: "This file does not look like Kinloom family data." };
  }
  const { doc } = mergeStored(value);
  const repaired = repairDocument(doc as unknown as Record<string, unknown>);
  return { ok: true, doc: repaired.doc as unknown as FamilyState, setAside: repaired.setAside.length };
}

/** The imported document, keeping this device's own household link as a synchronised copy does. */
export function importedDocument(current: FamilyState, imported: FamilyState): FamilyState {
  return { ...imported, sharing: current.sharing };
}

/** "Today", "2026-12-14" or "Before the import of 2026-12-15 09:30" for a snapshot id. */
export function snapshotLabel(id: string): string {
  const before = /^(\d{4}-\d{2}-\d{2})T(\d{2})-(\d{2})-\d{2}-import$/.exec(id);
  if (before) return `Before the import of ${before[1]} ${before[2]}:${before[3]}`;
  if (id === "before-import") return "Before the last import";
  return `Start of ${id}`;
}
