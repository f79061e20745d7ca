import { DOCUMENT_FIELDS, type Field } from "../state/shape";
import { readDocument } from "../state/store";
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

/** Adds the lengths of the counted lists among the records' fields, walking into their records. */
function countLists(records: readonly unknown[], fields: readonly Field[], counts: SectionCount[]): void {
  for (const field of fields) {
    if (field.kind !== "records" && field.kind !== "record") continue;
    const values = records.map((record) => (record as Record<string, unknown>)[field.key]);
    if (field.kind === "record") {
      countLists(
        values.filter((value) => value !== undefined),
        field.fields,
        counts,
      );
      continue;
    }
    const lists = values.filter(Array.isArray);
    if (field.label !== undefined) {
      counts.push({ label: field.label, count: lists.reduce((sum, list) => sum + list.length, 0) });
    }
    countLists(lists.flat(), field.fields, counts);
  }
}

/** What a document holds, section by section, for the user to check before it replaces theirs. */
export function sectionCounts(doc: FamilyState): SectionCount[] {
  const counts: SectionCount[] = [];
  countLists([doc], DOCUMENT_FIELDS, counts);
  return counts;
}

export type ImportCheck = { ok: true; doc: FamilyState; setAside: number } | { ok: false; error: string };

/** A file holding none of these is taken for something else. */
const FAMILY_KEYS: readonly (keyof FamilyState)[] = ["members", "finances", "reminders", "chores", "shopping"];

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
  const { doc, setAside } = readDocument(value);
  return { ok: true, doc, setAside: setAside.length };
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
