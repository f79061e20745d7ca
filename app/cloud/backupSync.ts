import { useEffect, useRef, useState } from "preact/hooks";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import { pullBackup, pushBackup } from "./cloudStore";
import { FIRST_PULL_RETRY_MS, PUSH_DELAY_MS } from "./householdSync";
import { type Clock, type CloudUser, systemClock, type TimerHandle } from "./types";
import { useCloudUser } from "./userWatcher";

export type BackupSyncStatus = "signed-out" | "checking" | "synced" | "syncing" | "error";

export interface BackupSyncView {
  user: CloudUser | null;
  loading: boolean;
  status: BackupSyncStatus;
}

/** The cloud operations the backup synchroniser needs. */
export interface BackupCloud {
  pullBackup(userId: string): Promise<FamilyState | null>;
  pushBackup(userId: string, state: FamilyState): Promise<void>;
}

type FirstPull = "not-made" | "under-way" | "applied" | "failed";

/**
 * Keeps the signed-in account's private copy in local mode: pulls it once (the stored copy wins),
 * or makes the local document the backup when there is none, then pushes after every quiet spell.
 */
export class BackupSyncEngine {
  /** As held inside; the view reports "signed-out" in household mode. */
  status: BackupSyncStatus = "signed-out";

  private doc: FamilyState;
  private user: CloudUser | null = null;
  private firstPull: FirstPull = "not-made";
  private pushTimer: TimerHandle | null = null;
  private retryTimer: TimerHandle | null = null;
  /** Bumped whenever mode or user changes, so answers to older questions are dropped. */
  private generation = 0;

  constructor(
    private readonly cloud: BackupCloud,
    private readonly clock: Pick<Clock, "setTimeout" | "clearTimeout">,
    private readonly update: Update,
    private readonly onChange: () => void,
    doc: FamilyState,
  ) {
    this.doc = doc;
  }

  private get localMode(): boolean {
    return !this.doc.sharing.active;
  }

  setUser(user: CloudUser | null): void {
    const before = this.user;
    this.user = user;
    if (before?.id !== user?.id) this.restart();
  }

  setDocument(doc: FamilyState): void {
    if (doc === this.doc) return;
    const before = this.doc;
    this.doc = doc;
    if (doc.sharing.active === before.sharing.active) this.schedulePush();
    else if (before.sharing.householdId !== undefined && this.user && this.localMode) this.keepLeftHouseholdCopy();
    else this.restart();
  }

  dispose(): void {
    this.generation++;
    this.cancelTimers();
  }

  /** Mode or user changed: every new start of local mode with a user makes its own first pull. */
  private restart(): void {
    this.generation++;
    this.cancelTimers();
    this.firstPull = "not-made";
    const user = this.user;
    if (this.localMode && user) void this.pullFirst(user);
  }

  /**
   * Right after leaving a household the device keeps the household's copy it had ("you keep your
   * local data"), and that copy becomes the account's backup instead of being replaced by it.
   */
  private keepLeftHouseholdCopy(): void {
    this.generation++;
    this.cancelTimers();
    this.firstPull = "applied";
    this.status = "synced";
    this.schedulePush();
    this.onChange();
  }

  private async pullFirst(user: CloudUser): Promise<void> {
    const generation = this.generation;
    this.firstPull = "under-way";
    this.status = "checking";
    this.onChange();
    try {
      const stored = await this.cloud.pullBackup(user.id);
      if (generation !== this.generation) return;
      if (stored) {
        this.firstPull = "applied";
        this.status = "synced";
        this.update(stored);
      } else {
        void this.cloud.pushBackup(user.id, this.doc);
        this.firstPull = "applied";
        this.status = "synced";
      }
    } catch {
      if (generation !== this.generation) return;
      // A failed read is not an empty backup: nothing is pushed over it.
      this.firstPull = "failed";
      this.status = "error";
      this.retryTimer = this.clock.setTimeout(() => {
        this.retryTimer = null;
        if (generation === this.generation && this.firstPull === "failed") void this.pullFirst(user);
      }, FIRST_PULL_RETRY_MS);
    }
    this.onChange();
  }

  private schedulePush(): void {
    const user = this.user;
    if (!this.localMode || !user || this.firstPull !== "applied") return;
    this.cancelPush();
    const doc = this.doc;
    this.pushTimer = this.clock.setTimeout(() => {
      this.pushTimer = null;
      this.status = "syncing";
      this.onChange();
      void this.cloud.pushBackup(user.id, doc).then(() => {
        // Back to "synced" even after a failed push: the next change sends the whole document again.
        if (this.status !== "syncing") return;
        this.status = "synced";
        this.onChange();
      });
    }, PUSH_DELAY_MS);
  }

  private cancelTimers(): void {
    for (const timer of [this.pushTimer, this.retryTimer]) if (timer !== null) this.clock.clearTimeout(timer);
    this.pushTimer = null;
    this.retryTimer = null;
  }

  private cancelPush(): void {
    if (this.pushTimer === null) return;
    this.clock.clearTimeout(this.pushTimer);
    this.pushTimer = null;
  }
}

const backupCloud: BackupCloud = { pullBackup, pushBackup };

/** Keeps the signed-in account's private backup of the document while in local mode. */
export function useBackupSync(doc: FamilyState, update: Update): BackupSyncView {
  const { user, loading } = useCloudUser();
  const [, setRedraws] = useState(0);
  const latestUpdate = useRef(update);
  latestUpdate.current = update;
  const [engine] = useState(
    () =>
      new BackupSyncEngine(
        backupCloud,
        systemClock,
        (change) => latestUpdate.current(change),
        () => setRedraws((n) => n + 1),
        doc,
      ),
  );

  useEffect(() => engine.setUser(user), [engine, user]);
  useEffect(() => engine.setDocument(doc), [engine, doc]);
  useEffect(() => () => engine.dispose(), [engine]);

  return backupView(doc.sharing.active, { user, loading, status: engine.status });
}

/** What the screens see: in household mode the backup is idle and reports no user. */
export function backupView(householdMode: boolean, local: BackupSyncView): BackupSyncView {
  return householdMode ? { user: null, loading: false, status: "signed-out" } : local;
}
