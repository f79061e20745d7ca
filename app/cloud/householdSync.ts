import type { DocumentHolder } from "../state/holder";
import { leaveHouseholdMode, linkHousehold, nameHousehold } from "../state/sharing";
import type { FamilyState } from "../state/types";
import { diffDocuments } from "./changes/change";
import { type ChangeCloud, changeCloud, type RowListener, subscribeChangeRows } from "./changes/changeCloud";
import { ChangeSync, type ReplacedEdit } from "./changes/changeSync";
import { linkOf, newLink, recordEdit, storedLink, withLink } from "./changes/link";
import { replacedNotice } from "./changes/replacedNotice";
import { getCloudClient } from "./client";
import { findMyHousehold, leaveHousehold } from "./households";
import type { SyncBaseStore } from "./syncBase";
import { SyncerBase } from "./syncer";
import type { Clock, CloudUser, Household, TimerHandle } from "./types";

/**
 * "offline": the household's copy is linked, but the last request failed, so changes made here are
 * not yet in the cloud; they are sent when it answers.
 */
export type HouseholdSyncStatus = "signed-out" | "no-household" | "syncing" | "ready" | "error" | "offline";

export interface HouseholdSyncView {
  status: HouseholdSyncStatus;
  user: CloudUser | null;
  loading: boolean;
  household: Household | null;
  setHousehold(household: Household): void;
  leave(): Promise<void>;
  /** Edits made here that a later edit from another device replaced, each told once. */
  replaced: readonly string[];
  dismissReplaced(): void;
}

/** The cloud operations the household synchroniser needs. */
export interface HouseholdCloud {
  findMyHousehold(userId: string): Promise<Household | null>;
  householdChanges(householdId: string, userId: string): ChangeCloud;
  subscribeChanges(householdId: string, listener: RowListener): () => void;
  leaveHousehold(householdId: string, userId: string): Promise<void>;
}

export const householdCloud: HouseholdCloud = {
  findMyHousehold,
  householdChanges: changeCloud,
  subscribeChanges: (householdId, listener) => subscribeChangeRows(getCloudClient, householdId, listener),
  leaveHousehold,
};

/** A live row can be lost without the channel noticing; the rows after this device's version are asked for this often. */
export const RECHECK_MS = 30_000;
/** A look-up of the user's household that could not reach the cloud is made again after this, doubling. */
const LOOKUP_RETRY_FIRST_MS = 2000;
const LOOKUP_RETRY_LIMIT_MS = 60_000;

interface Link {
  householdId: string;
  userId: string;
  copy: ChangeSync;
  endSubscription: () => void;
}

/**
 * Owns the cloud session in household mode: the signed-in user, the household (the one the document
 * follows opens at once on a restart, the look-up confirms it), and the link that keeps the document
 * and the household's copy in step change by change (see ChangeSync), its rows coming in over the
 * household's channel. The local `sharing` record is this device's own.
 */
export class HouseholdSync extends SyncerBase<HouseholdSyncView> {
  household: Household | null = null;
  private replacedEdits: readonly string[] = [];
  private lookupTimer: TimerHandle | null = null;

  private link: Link | null = null;
  /** Household set by the user (created or joined): it wins over a look-up still under way. */
  private householdChosen = false;
  /** Bumped whenever mode or user changes, so that answers to older look-ups are dropped. */
  private lookup = 0;
  private looked = false;

  constructor(
    private readonly cloud: HouseholdCloud,
    private readonly clock: Clock,
    holder: DocumentHolder,
    /** Where an earlier version kept the last copy it agreed on with the cloud. */
    private readonly earlierBases?: SyncBaseStore,
  ) {
    super(holder);
  }

  get status(): HouseholdSyncStatus {
    if (!this.householdMode || !this.user) return "signed-out";
    if (!this.household) return this.looked ? "no-household" : "signed-out";
    const copy = this.link?.copy;
    if (!copy) return "syncing";
    if (!copy.mirrored) return copy.failing ? "error" : "syncing";
    if (copy.failing) return "offline";
    return copy.unsent ? "syncing" : "ready";
  }

  get view(): HouseholdSyncView {
    return {
      status: this.status,
      user: this.user,
      loading: this.loading,
      household: this.household,
      setHousehold: this.setHousehold,
      leave: this.leave,
      replaced: this.replacedEdits,
      dismissReplaced: this.dismissReplaced,
    };
  }

  readonly setHousehold = (household: Household): void => {
    this.household = household;
    this.holder.update((doc) => nameHousehold(doc, household.id, household.name));
    this.householdChosen = true;
    this.looked = true;
    this.reconcile();
    this.changed();
  };

  readonly leave = async (): Promise<void> => {
    const { user, household } = this;
    if (!user || !household) return;
    await this.cloud.leaveHousehold(household.id, user.id);
    this.household = null;
    this.holder.update(leaveHouseholdMode);
    this.changed();
  };

  readonly dismissReplaced = (): void => {
    this.replacedEdits = [];
    this.changed();
  };

  private replaced(edit: ReplacedEdit): void {
    const notice = replacedNotice(this.holder.current, edit.path);
    if (!this.replacedEdits.includes(notice)) this.replacedEdits = [...this.replacedEdits, notice];
    this.changed();
  }

  retryNow(): void {
    this.link?.copy.retryNow();
  }

  override dispose(): void {
    super.dispose();
    this.lookup++;
    if (this.lookupTimer !== null) this.clock.clearTimeout(this.lookupTimer);
    this.unlink();
  }

  protected override userChanged(before: CloudUser | null): void {
    // Another account never inherits the household of the one before.
    if (before !== null) {
      this.household = null;
      this.householdChosen = false;
    }
    this.findHousehold();
  }

  protected override documentChanged(before: FamilyState): void {
    if (before.sharing.active !== this.householdMode) {
      this.findHousehold();
    } else {
      this.link?.copy.localChanged();
      this.changed();
    }
  }

  private findHousehold(): void {
    const lookup = ++this.lookup;
    if (this.lookupTimer !== null) this.clock.clearTimeout(this.lookupTimer);
    this.lookupTimer = null;
    this.looked = false;
    const user = this.user;
    if (!this.householdMode || !user) {
      this.household = null;
      this.householdChosen = false;
      this.reconcile();
      this.changed();
      return;
    }
    // Back in a household this device mirrors: it opens at once, reachable or not; the look-up
    // only confirms it.
    const stored = this.storedHousehold();
    if (stored && !this.household) {
      this.household = stored;
      this.looked = true;
    }
    this.reconcile();
    this.changed();
    this.lookUp(lookup, user.id, LOOKUP_RETRY_FIRST_MS);
  }

  /** The household whose copy the document mirrors, as kept in it. */
  private storedHousehold(): Household | null {
    const { sharing } = this.holder.current;
    const id = sharing.householdId;
    return id && linkOf(this.holder.current, id) ? { id, name: sharing.householdName ?? "", invite_code: null } : null;
  }

  private lookUp(lookup: number, userId: string, retryMs: number): void {
    this.cloud.findMyHousehold(userId).then(
      (found) => {
        if (lookup !== this.lookup || this.householdChosen) return;
        // A member of several households keeps the one this device follows.
        const open = this.household;
        if (found && open && found.id !== open.id && open.id === this.storedHousehold()?.id) return;
        this.household = found;
        this.looked = true;
        this.reconcile();
        if (found) this.holder.update((doc) => nameHousehold(doc, found.id, found.name));
        this.changed();
      },
      () => {
        // Not reached: ask again later; a household already open stays open meanwhile.
        if (lookup !== this.lookup) return;
        this.lookupTimer = this.clock.setTimeout(
          () => this.lookUp(lookup, userId, Math.min(retryMs * 2, LOOKUP_RETRY_LIMIT_MS)),
          retryMs,
        );
      },
    );
  }

  /** Links the copy that mode, user and household call for, ending a link that no longer fits. */
  private reconcile(): void {
    const { household, user } = this;
    const wanted = this.householdMode && user && household ? { householdId: household.id, userId: user.id } : null;
    if (this.link && this.link.householdId === wanted?.householdId && this.link.userId === wanted.userId) return;
    this.unlink();
    if (!wanted) return;

    const { householdId, userId } = wanted;
    this.carryOverEarlierEdits(householdId);
    const copy = new ChangeSync({
      household: householdId,
      cloud: this.cloud.householdChanges(householdId, userId),
      clock: this.clock,
      holder: this.holder,
      newId: () => crypto.randomUUID(),
      recheckMs: RECHECK_MS,
      onChange: () => this.changed(),
      onFirstPull: () => this.holder.update((doc) => linkHousehold(doc, householdId)),
      onReplaced: (edit) => this.replaced(edit),
    });
    const endSubscription = this.cloud.subscribeChanges(householdId, {
      onRow: (row) => copy.received(row),
      onJoined: () => copy.rejoined(),
    });
    this.link = { householdId, userId, copy, endSubscription };
    copy.start();
  }

  /**
   * An earlier version kept the household's copy as it last agreed with the cloud. What this
   * device changed since is recorded as changes once, so that the first pull, which takes the
   * cloud's copy, puts those edits back on top instead of dropping them.
   */
  private carryOverEarlierEdits(householdId: string): void {
    if (storedLink(this.holder.current)?.household === householdId) return;
    const base = this.earlierBases?.load(`household:${householdId}`);
    if (!base) return;
    const link = { ...newLink(householdId, crypto.randomUUID()), version: base.version };
    const effects = diffDocuments(base.state, this.holder.current);
    const carried = recordEdit(link, effects, this.clock.now(), () => crypto.randomUUID());
    // Version 0: the copy is pulled whole first, with these edits on top.
    this.holder.update((doc) => withLink(doc, { ...carried, version: 0 }));
  }

  private unlink(): void {
    this.link?.copy.stop();
    this.link?.endSubscription();
    this.link = null;
  }
}
