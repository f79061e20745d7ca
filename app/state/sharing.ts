import type { FamilyState } from "./types";

// The `sharing` record says how this device shares the document. It is the device's own: it never
// travels between devices, so every change to it goes through these functions.

// The link to the last household's copy (its version and the edits still to send) outlives a spell
// in local mode, so that edits made meanwhile reach the household when the device goes back to it.
const keptLink = (doc: FamilyState) => (doc.sharing.link ? { link: doc.sharing.link } : {});

/** Household mode on, with no household linked yet: the gate screen finds or makes one. */
export function startHouseholdMode(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: true, ...keptLink(doc) } };
}

/** Back to local mode for now; the household link is kept. */
export function endHouseholdMode(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: false, ...keptLink(doc) } };
}

/** Out of the household for good: its link goes too. */
export function leaveHouseholdMode(doc: FamilyState): FamilyState {
  return { ...doc, sharing: { active: false } };
}

/** Household mode on and linked to the given household. */
export function enterHousehold(doc: FamilyState, householdId: string): FamilyState {
  return { ...doc, sharing: { active: true, householdId, ...keptLink(doc) } };
}

/** Records the household whose copy the document now mirrors; the mode stays as it is. */
export function linkHousehold(doc: FamilyState, householdId: string): FamilyState {
  if (doc.sharing.householdId === householdId) return doc;
  const { householdName: _name, ...sharing } = doc.sharing;
  return { ...doc, sharing: { ...sharing, householdId } };
}

/** Keeps the name of the household the document follows, to show it before the cloud answers. */
export function nameHousehold(doc: FamilyState, householdId: string, name: string): FamilyState {
  const { sharing } = doc;
  if (sharing.householdId !== householdId || sharing.householdName === name) return doc;
  return { ...doc, sharing: { ...sharing, householdName: name } };
}

/** A copy from elsewhere, carrying this device's own `sharing` record instead of the copy's. */
export function withLocalSharing(copy: FamilyState, local: FamilyState): FamilyState {
  return { ...copy, sharing: local.sharing };
}
