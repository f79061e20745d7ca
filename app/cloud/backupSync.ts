import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { CloudUser } from "./types";

export type BackupSyncStatus = "signed-out" | "checking" | "synced" | "syncing" | "error";

export interface BackupSyncView {
  user: CloudUser | null;
  loading: boolean;
  status: BackupSyncStatus;
}

/** Keeps the signed-in account's private backup of the document while in local mode. */
export function useBackupSync(doc: FamilyState, update: Update): BackupSyncView {
  throw new Error("not implemented");
}
