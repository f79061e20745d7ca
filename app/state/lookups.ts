import type { FamilyState, Member } from "./types";

/** Shown wherever a record's member no longer exists (members are removed without cascading). */
export const FAMILY_FALLBACK = "Family";

export function memberById(doc: FamilyState, id: string | undefined): Member | undefined {
  return id === undefined ? undefined : doc.members.find((m) => m.id === id);
}

/** The member's name, or "Family" when no member has that id. */
export function memberName(doc: FamilyState, id: string | undefined): string {
  return memberById(doc, id)?.name ?? FAMILY_FALLBACK;
}
