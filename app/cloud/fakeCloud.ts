import { createDocumentHolder, type DocumentHolder, saveAtOnce } from "../state/holder";
import type { FamilyState } from "../state/types";
import { BackupSync } from "./backupSync";
import type { FakeChangeStore, NetworkTraits } from "./changes/fakeChangeCloud";
import { recordEdits } from "./changes/recordEdits";
import type { CopyCloud, CopyListener, PushOutcome, StoredCopy } from "./cloudStore";
import { CloudReadError, CloudWriteError } from "./cloudStore";
import { type HouseholdCloud, HouseholdSync } from "./householdSync";
import { memorySlot, syncBaseStore } from "./syncBase";
import { type CloudUser, type Household, systemClock } from "./types";

/** Random numbers from a seed, so that a failing run can be replayed. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type { NetworkTraits };

export const steadyNetwork = (ms: number): NetworkTraits => ({
  latency: () => ms,
  drop: () => false,
  duplicate: () => false,
});

interface Subscriber {
  device: string;
  listener: CopyListener;
}

/**
 * One stored copy as the cloud keeps it: the JSON text of each write and its version, written only
 * onto the version it names, with live deliveries to each subscribed device that may come late, twice
 * or not at all. A device that is offline fails every request and receives nothing; coming back, it
 * joins its channel again. Every answer arrives on the (fake) timers.
 */
export class FakeCopyStore {
  row: { text: string; version: number } | null = null;
  readonly writes: { device: string; version: number }[] = [];
  failReads = false;
  private readonly offline = new Set<string>();
  private readonly subscribers = new Set<Subscriber>();

  constructor(private readonly network: NetworkTraits) {}

  get stored(): StoredCopy | null {
    return this.row ? { state: JSON.parse(this.row.text) as FamilyState, version: this.row.version } : null;
  }

  /** Puts a copy in place as another writer would (an older program that does not look at versions). */
  writeAsOtherProgram(state: FamilyState): void {
    this.write("other program", state);
  }

  isOnline(device: string): boolean {
    return !this.offline.has(device);
  }

  setOnline(device: string, online: boolean): void {
    if (online === this.isOnline(device)) return;
    if (online) {
      this.offline.delete(device);
      for (const subscriber of this.subscribers) {
        if (subscriber.device === device) this.later(() => subscriber.listener.onJoined());
      }
    } else this.offline.add(device);
  }

  /** The copy as one device reaches it. */
  copyFor(device: string): CopyCloud {
    return {
      pull: () =>
        this.answer(device, () => {
          if (this.failReads) throw new CloudReadError("read failed");
          return this.stored;
        }),
      version: () =>
        this.answer(device, () => {
          if (this.failReads) throw new CloudReadError("read failed");
          return this.row?.version ?? null;
        }),
      push: (state, onto) =>
        this.answer(device, (): PushOutcome => {
          if ((this.row?.version ?? null) !== onto) return "conflict";
          return { written: this.write(device, state) };
        }),
    };
  }

  subscribe(device: string, listener: CopyListener): () => void {
    const subscriber = { device, listener };
    this.subscribers.add(subscriber);
    if (this.isOnline(device)) this.later(() => listener.onJoined());
    return () => this.subscribers.delete(subscriber);
  }

  private write(device: string, state: FamilyState): number {
    const version = (this.row?.version ?? 0) + 1;
    this.row = { text: JSON.stringify(state), version };
    this.writes.push({ device, version });
    const copy = this.row;
    for (const subscriber of this.subscribers) {
      if (this.network.drop()) continue;
      const times = this.network.duplicate() ? 2 : 1;
      for (let i = 0; i < times; i++) {
        this.later(() => {
          if (!this.subscribers.has(subscriber) || !this.isOnline(subscriber.device)) return;
          subscriber.listener.onCopy({ state: JSON.parse(copy.text) as FamilyState, version: copy.version });
        });
      }
    }
    return version;
  }

  /** Runs the request when it reaches the cloud, and answers after the way back. */
  private answer<T>(device: string, request: () => T): Promise<T> {
    return new Promise((resolve, reject) => {
      const failed = () => reject(new CloudWriteError(`${device} is offline`));
      if (!this.isOnline(device)) {
        this.later(failed);
        return;
      }
      this.later(() => {
        if (!this.isOnline(device)) return failed();
        let result: T;
        try {
          result = request();
        } catch (error) {
          this.later(() => reject(error));
          return;
        }
        // A device that went offline meanwhile never hears the answer, though the write landed.
        this.later(() => (this.isOnline(device) ? resolve(result) : failed()));
      });
    });
  }

  private later(run: () => void): void {
    setTimeout(run, this.network.latency());
  }
}

/** The cloud of one household as the household synchroniser reaches it from one device. */
export function fakeHouseholdCloud(store: FakeChangeStore, device: string, household: Household): HouseholdCloud {
  return {
    findMyHousehold: async () => household,
    householdChanges: () => store.cloudFor(device),
    subscribeChanges: (_, listener) => store.subscribe(device, listener),
    leaveHousehold: async () => {},
  };
}

/**
 * One device: its document holder (saving to its own "disk"), its kept base, and a household or
 * backup synchroniser over the fake cloud. `restart` ends the program and starts it again from
 * what it had saved: a push still waiting for its quiet spell is not sent.
 */
export class FakeDevice {
  holder: DocumentHolder;
  sync: HouseholdSync | BackupSync;
  private disk: string;
  private readonly baseSlot = memorySlot();

  constructor(
    readonly name: string,
    private readonly store: FakeCopyStore | FakeChangeStore,
    doc: FamilyState,
    private readonly kind: { household: Household } | "backup",
    private readonly user: CloudUser = { id: `user of ${name}` },
  ) {
    this.disk = JSON.stringify(doc);
    [this.holder, this.sync] = this.boot();
  }

  get doc(): FamilyState {
    return this.holder.current;
  }

  edit(change: (doc: FamilyState) => FamilyState): void {
    this.holder.update(change);
  }

  restart(): void {
    this.sync.dispose();
    [this.holder, this.sync] = this.boot();
  }

  private boot(): [DocumentHolder, HouseholdSync | BackupSync] {
    const holder = createDocumentHolder(
      {
        load: () => JSON.parse(this.disk) as FamilyState,
        save: (doc) => {
          this.disk = JSON.stringify(doc);
        },
      },
      saveAtOnce,
    );
    recordEdits(holder, systemClock, () => crypto.randomUUID());
    const bases = syncBaseStore(this.baseSlot);
    const { store, kind } = this;
    const sync =
      kind === "backup"
        ? new BackupSync({ backupCopy: () => (store as FakeCopyStore).copyFor(this.name) }, systemClock, holder, bases)
        : new HouseholdSync(
            fakeHouseholdCloud(store as FakeChangeStore, this.name, kind.household),
            systemClock,
            holder,
          );
    sync.setUser({ user: this.user, loading: false });
    return [holder, sync];
  }
}
