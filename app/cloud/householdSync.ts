import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { CloudUser, Household } from "./types";

export type HouseholdSyncStatus = "signed-out" | "no-household" | "syncing" | "ready" | "error";

export interface HouseholdSyncView {
  status: HouseholdSyncStatus;
  user: CloudUser | null;
  loading: boolean;
  household: Household | null;
  setHousehold(household: Household): void;
  leave(): Promise<void>;
}

/** Mirrors the document with the linked household's shared copy while household mode is on. */
export function useHouseholdSync(doc: FamilyState, update: Update): HouseholdSyncView {
  throw new Error("not implemented");
}
