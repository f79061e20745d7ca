import type { FamilyState } from "../../state/types";
import { type Path, valueAt } from "./change";

/** What a family calls a record: its title, name or text, whichever it has. */
function recordLabel(record: unknown): string | null {
  if (typeof record !== "object" || record === null) return null;
  for (const field of ["title", "name", "text", "note"]) {
    const value = (record as Record<string, unknown>)[field];
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return null;
}

/**
 * The quiet notice for an edit made here that a later edit from another device replaced, naming
 * the innermost record the edit was in.
 */
export function replacedNotice(doc: FamilyState, path: Path): string {
  for (let at = path.length; at > 0; at--) {
    const label = recordLabel(valueAt(doc, path.slice(0, at)));
    if (label) return `Your change to "${label}" was replaced by a later edit on another device.`;
  }
  return "One of your changes was replaced by a later edit on another device.";
}
