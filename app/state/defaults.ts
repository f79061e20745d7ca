import { defaultsOf, familyState } from "./schema";
import { DOCUMENT_FIELDS, type Field } from "./shape";
import type { FamilyState } from "./types";

/** A fresh document. Category ids are new each time, so two defaults never share them. */
export function defaultFamilyState(): FamilyState {
  return defaultsOf(familyState) as FamilyState;
}

/** The record holds nothing entered: each list and number as a fresh one has it (ids aside). */
function untouched(record: Record<string, unknown>, fields: readonly Field[]): boolean {
  return fields.every((field) => {
    const value = record[field.key];
    if (value === undefined) return true;
    if (field.kind === "record") return untouched(value as Record<string, unknown>, field.fields);
    if (field.kind === "number") return value === (field.fresh?.() ?? value);
    if (field.kind !== "records") return true;
    const fresh = (field.fresh?.() ?? []) as readonly Record<string, unknown>[];
    const list = value as readonly Record<string, unknown>[];
    return (
      list.length === fresh.length &&
      fresh.every((made, i) => Object.keys(made).every((key) => key === "id" || list[i]?.[key] === made[key]))
    );
  });
}

/** Nothing entered yet: a fresh document, whatever its category ids and its settings. */
export function isUntouched(doc: FamilyState): boolean {
  return untouched(doc as unknown as Record<string, unknown>, DOCUMENT_FIELDS);
}
