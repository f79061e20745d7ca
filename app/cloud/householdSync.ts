import { useEffect, useRef, useState } from "preact/hooks";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import { pullState, pushState, subscribeHouseholdState } from "./cloudStore";
import { findMyHousehold, leaveHousehold } from "./households";
import { sameContent } from "./sameContent";
import { type Clock, type CloudUser, type Household, systemClock, type TimerHandle } from "./types";
import { useCloudUser } from "./userWatcher";

export type HouseholdSyncStatus = "signed-out" | "no-household" | "syncing" | "ready" | "error";

export interface HouseholdSyncView {
  status: HouseholdSyncStatus;
  user: CloudUser | null;
  loading: boolean;
  household: Household | null;
  setHousehold(household: Household): void;
  leave(): Promise<void>;
}

/** A run of edits goes out as one push once the document has been still for this long. */
export const PUSH_DELAY_MS = 600;
/** Live changes this soon after our own push are taken for its echo and dropped. */
export const ECHO_WINDOW_MS = 1000;
/** A first pull that failed (service unreachable) is tried again after this long. */
export const FIRST_PULL_RETRY_MS = 10_000;

/** The cloud operations the household synchroniser needs. */
export interface HouseholdCloud {
  findMyHousehold(userId: string): Promise<Household | null>;
  pullState(householdId: string): Promise<FamilyState | null>;
  pushState(householdId: string, state: FamilyState, userId: string): Promise<void>;
  subscribeHouseholdState(householdId: string, onState: (state: FamilyState | null) => void): () => void;
  leaveHousehold(householdId: string, userId: string): Promise<void>;
}

/** Late echoes are recognised among this many of the device's latest pushes. */
const RECENT_PUSHES_KEPT = 5;

type FirstPull = "not-made" | "under-way" | "applied" | "failed";

/**
 * Mirrors the document with one household's shared copy in household mode: finds the household,
 * pulls its copy once, then pushes every change after a quiet spell and applies live changes
 * from other devices. The local `sharing` record is this device's own and never comes from the cloud.
 */
export class HouseholdSyncEngine {
  status: HouseholdSyncStatus = "signed-out";
  household: Household | null = null;

  private doc: FamilyState;
  private user: CloudUser | null = null;
  private firstPull: FirstPull = "not-made";
  private lastPushTime: number | null = null;
  /** The documents this device pushed last, newest first, to recognise their late echoes. */
  private recentPushes: FamilyState[] = [];
  private pushTimer: TimerHandle | null = null;
  private retryTimer: TimerHandle | null = null;
  private subscription: { householdId: string; end: () => void } | null = null;
  /** Household set by the user (created or joined): it wins over a look-up still under way. */
  private householdChosen = false;
  /** Bumped whenever mode, user or household changes, so answers to older questions are dropped. */
  private generation = 0;

  constructor(
    private readonly cloud: HouseholdCloud,
    private readonly clock: Clock,
    private readonly update: Update,
    private readonly onChange: () => void,
    doc: FamilyState,
  ) {
    this.doc = doc;
  }

  private get householdMode(): boolean {
    return this.doc.sharing.active;
  }

  setUser(user: CloudUser | null): void {
    const before = this.user;
    this.user = user;
    if (before?.id === user?.id) return;
    // Another account never inherits the household of the one before.
    this.link(null);
    this.findHousehold();
  }

  setDocument(doc: FamilyState): void {
    if (doc === this.doc) return;
    const modeChanged = doc.sharing.active !== this.doc.sharing.active;
    this.doc = doc;
    if (modeChanged) this.findHousehold();
    else this.schedulePush();
  }

  readonly setHousehold = (household: Household): void => {
    const changed = household.id !== this.household?.id;
    this.link(household);
    this.householdChosen = true;
    if (changed) this.status = "ready";
    this.reconcile();
    this.onChange();
  };

  readonly leave = async (): Promise<void> => {
    const { user, household } = this;
    if (!user || !household) return;
    await this.cloud.leaveHousehold(household.id, user.id);
    this.link(null);
    this.update((d) => ({ ...d, sharing: { active: false } }));
    this.onChange();
  };

  dispose(): void {
    this.generation++;
    this.endLink();
  }

  private findHousehold(): void {
    this.generation++;
    const user = this.user;
    if (!this.householdMode || !user) {
      this.link(null);
      this.onChange();
      return;
    }
    const generation = this.generation;
    this.reconcile();
    this.cloud
      .findMyHousehold(user.id)
      .catch(() => null)
      .then((found) => {
        if (generation !== this.generation || this.householdChosen) return;
        const changed = found?.id !== this.household?.id;
        this.link(found);
        if (!found) this.status = "no-household";
        else if (changed) this.status = "ready";
        this.reconcile();
        this.onChange();
      });
  }

  /** Sets the household; a different one ends the old link and needs its own first pull. */
  private link(household: Household | null): void {
    if (household?.id !== this.household?.id) {
      this.generation++;
      this.firstPull = "not-made";
      this.householdChosen = false;
      this.recentPushes = [];
      this.endLink();
    }
    this.household = household;
  }

  private endLink(): void {
    this.cancelPush();
    if (this.retryTimer !== null) this.clock.clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.subscription?.end();
    this.subscription = null;
  }

  /** Starts whatever the current link needs: the live subscription and the first pull. */
  private reconcile(): void {
    const { household, user } = this;
    if (!this.householdMode || !user || !household) {
      this.endLink();
      return;
    }
    if (this.subscription?.householdId !== household.id) {
      this.subscription?.end();
      const end = this.cloud.subscribeHouseholdState(household.id, (state) => this.receive(household.id, state));
      this.subscription = { householdId: household.id, end };
    }
    if (this.firstPull === "not-made") void this.pullFirst(household, user);
  }

  private stillLinked(generation: number): boolean {
    return generation === this.generation && this.householdMode && this.user !== null && this.household !== null;
  }

  private async pullFirst(household: Household, user: CloudUser): Promise<void> {
    const generation = this.generation;
    this.firstPull = "under-way";
    this.status = "syncing";
    this.onChange();
    try {
      const stored = await this.cloud.pullState(household.id);
      if (!this.stillLinked(generation)) return;
      if (!stored) {
        // A new household: this device's document becomes its first copy.
        void this.cloud.pushState(household.id, this.doc, user.id);
      }
      // Applied before the update, so the change it makes is pushed back like any other.
      this.firstPull = "applied";
      this.status = "ready";
      const base = stored;
      this.update((local) => ({ ...(base ?? local), sharing: { ...local.sharing, householdId: household.id } }));
    } catch {
      if (!this.stillLinked(generation)) return;
      // A failed read is not an empty copy: nothing is pushed over the household's data.
      this.firstPull = "failed";
      this.status = "error";
      this.retryTimer = this.clock.setTimeout(() => {
        this.retryTimer = null;
        if (!this.stillLinked(generation) || this.firstPull !== "failed") return;
        this.firstPull = "not-made";
        this.reconcile();
      }, FIRST_PULL_RETRY_MS);
    }
    this.onChange();
  }

  private receive(householdId: string, state: FamilyState | null): void {
    if (this.subscription?.householdId !== householdId || this.withinEchoWindow()) return;
    if (state) {
      this.apply(state);
      return;
    }
    // The change came without the copy (too large for the live message): fetch it instead.
    const generation = this.generation;
    const lastPush = this.lastPushTime;
    this.cloud.pullState(householdId).then(
      (stored) => {
        if (stored && this.stillLinked(generation) && this.lastPushTime === lastPush) this.apply(stored);
      },
      () => {
        // The next change brings it again.
      },
    );
  }

  private withinEchoWindow(): boolean {
    return this.lastPushTime !== null && this.clock.now() - this.lastPushTime < ECHO_WINDOW_MS;
  }

  /**
   * Applies another device's document. One that holds what this device already has, or what it
   * pushed lately, is an echo that came back late (slower than the echo window): applying it would
   * undo newer local edits, and pushing it back would bounce it between the devices for ever.
   */
  private apply(received: FamilyState): void {
    if (sameContent(received, this.doc) || this.recentPushes.some((pushed) => sameContent(received, pushed))) return;
    this.update((local) => ({ ...received, sharing: local.sharing }));
  }

  private schedulePush(): void {
    const { household, user } = this;
    if (!this.householdMode || !user || !household || this.firstPull !== "applied") return;
    this.cancelPush();
    const doc = this.doc;
    this.pushTimer = this.clock.setTimeout(() => {
      this.pushTimer = null;
      this.lastPushTime = this.clock.now();
      this.recentPushes = [doc, ...this.recentPushes].slice(0, RECENT_PUSHES_KEPT);
      void this.cloud.pushState(household.id, doc, user.id);
    }, PUSH_DELAY_MS);
  }

  private cancelPush(): void {
    if (this.pushTimer === null) return;
    this.clock.clearTimeout(this.pushTimer);
    this.pushTimer = null;
  }
}

const householdCloud: HouseholdCloud = {
  findMyHousehold,
  pullState,
  pushState,
  subscribeHouseholdState,
  leaveHousehold,
};

/** Mirrors the document with the linked household's shared copy while household mode is on. */
export function useHouseholdSync(doc: FamilyState, update: Update): HouseholdSyncView {
  const { user, loading } = useCloudUser();
  const [, setRedraws] = useState(0);
  const redraw = () => setRedraws((n) => n + 1);
  const latestUpdate = useRef(update);
  latestUpdate.current = update;
  const [engine] = useState(
    () => new HouseholdSyncEngine(householdCloud, systemClock, (change) => latestUpdate.current(change), redraw, doc),
  );

  useEffect(() => engine.setUser(user), [engine, user]);
  useEffect(() => engine.setDocument(doc), [engine, doc]);
  useEffect(() => () => engine.dispose(), [engine]);

  return {
    status: engine.status,
    user,
    loading,
    household: engine.household,
    setHousehold: engine.setHousehold,
    leave: engine.leave,
  };
}
