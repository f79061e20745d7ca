import type { FamilyState } from "./types";

// The `sharing` record says how this device shares the document. It is the device's own: it never
// travels between devices, so every change to it goes through these functions.

/** Household mode on, with no household linked yet: the gate screen finds or makes one. */
export function startHouseholdMode(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: true } };
}

/** Back to local mode; any household link is dropped. */
export function endHouseholdMode(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: false } };
}

/** Household mode on and linked to the given household. */
export function enterHousehold(doc: FamilyState, householdId: string): FamilyState {
  return { ...doc, sharing: { active: true, householdId } };
}

/** Records the household whose copy the document now mirrors; the mode stays as it is. */
export function linkHousehold(doc: FamilyState, householdId: string): FamilyState {
  return doc.sharing.householdId === householdId ? doc : { ...doc, sharing: { ...doc.sharing, householdId } };
}

/** A copy from elsewhere, carrying this device's own `sharing` record instead of the copy's. */
export function withLocalSharing(copy: FamilyState, local: FamilyState): FamilyState {
  return { ...copy, sharing: local.sharing };
}
