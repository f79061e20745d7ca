import type { DocumentHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { type CopyCloud, cloudStore } from "./cloudStore";
import { CopySync } from "./copySync";
import type { SyncBaseStore } from "./syncBase";
import { SyncerBase } from "./syncer";
import type { Clock, CloudUser } from "./types";

/** "offline": the last request failed, so changes made here are not yet backed up. */
export type BackupSyncStatus = "signed-out" | "checking" | "synced" | "syncing" | "error" | "offline";

export interface BackupSyncView {
  user: CloudUser | null;
  loading: boolean;
  status: BackupSyncStatus;
}

/** The cloud operations the backup synchroniser needs. */
export interface BackupCloud {
  backupCopy(userId: string): CopyCloud;
}

export const backupCloud: BackupCloud = { backupCopy: cloudStore.backup };

/**
 * Keeps the signed-in account's private copy in local mode, in step with the document (see
 * CopySync). Every new start of local mode with a user begins with a pull that is merged in, so
 * that edits made meanwhile, here or elsewhere, all survive.
 */
export class BackupSync extends SyncerBase<BackupSyncView> {
  private link: { userId: string; copy: CopySync } | null = null;

  constructor(
    private readonly cloud: BackupCloud,
    private readonly clock: Clock,
    holder: DocumentHolder,
    private readonly bases: SyncBaseStore,
  ) {
    super(holder);
  }

  /** As held inside; the view reports "signed-out" in household mode. */
  get status(): BackupSyncStatus {
    const copy = this.link?.copy;
    if (!copy) return "signed-out";
    if (copy.firstPull === "not-made" || copy.firstPull === "under-way") return "checking";
    if (copy.firstPull === "failed") return "error";
    if (copy.failing) return "offline";
    return copy.pushing ? "syncing" : "synced";
  }

  get view(): BackupSyncView {
    return backupView(this.householdMode, { user: this.user, loading: this.loading, status: this.status });
  }

  retryNow(): void {
    this.link?.copy.retryNow();
  }

  override dispose(): void {
    super.dispose();
    this.unlink();
  }

  protected override userChanged(): void {
    this.reconcile();
    this.changed();
  }

  protected override documentChanged(before: FamilyState): void {
    if (before.sharing.active !== this.householdMode) {
      this.reconcile();
      this.changed();
    } else {
      this.link?.copy.localChanged();
    }
  }

  private reconcile(): void {
    const userId = !this.householdMode && this.user ? this.user.id : null;
    if (this.link?.userId === userId) return;
    this.unlink();
    if (userId === null) return;
    const copy = new CopySync({
      copy: `backup:${userId}`,
      cloud: this.cloud.backupCopy(userId),
      clock: this.clock,
      holder: this.holder,
      bases: this.bases,
      withoutBase: "merge",
      onChange: () => this.changed(),
    });
    this.link = { userId, copy };
    copy.start();
  }

  private unlink(): void {
    this.link?.copy.stop();
    this.link = null;
  }
}

/** What the screens see: in household mode the backup is idle and reports no user. */
export function backupView(householdMode: boolean, local: BackupSyncView): BackupSyncView {
  return householdMode ? { user: null, loading: false, status: "signed-out" } : local;
}
