import type { FamilyState } from "../state/types";

/** The household's stored copy, or none when it has none; throws when the read fails. */
export async function pullState(householdId: string): Promise<FamilyState | null> {
  throw new Error("not implemented");
}

/** Replaces the household's stored copy; a failure is logged, never thrown. */
export async function pushState(householdId: string, state: FamilyState, userId: string): Promise<void> {
  throw new Error("not implemented");
}

export async function pullBackup(userId: string): Promise<FamilyState | null> {
  throw new Error("not implemented");
}

export async function pushBackup(userId: string, state: FamilyState): Promise<void> {
  throw new Error("not implemented");
}

/**
 * Live changes of the household's copy. `onState` gets the new copy, or null when the change
 * arrived without it (the hosted realtime leaves large values out); returns the unsubscribe.
 */
export function subscribeHouseholdState(householdId: string, onState: (state: FamilyState | null) => void): () => void {
  throw new Error("not implemented");
}
