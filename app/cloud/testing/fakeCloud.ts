import { createDocumentHolder, type DocumentHolder, saveAtOnce } from "../../state/holder";
import type { FamilyState } from "../../state/types";
import { BackupSync } from "../backupSync";
import { recordEdits } from "../changes/recordEdits";
import type { CopyCloud, PushOutcome, StoredCopy } from "../cloudStore";
import { CloudReadError } from "../cloudStore";
import { type HouseholdCloud, HouseholdSync } from "../householdSync";
import { memorySlot, syncBaseStore } from "../syncBase";
import { type CloudUser, type Household, systemClock } from "../types";
import type { FakeChangeStore } from "./fakeChangeCloud";
import { FakeService } from "./fakeNetwork";

export { type NetworkTraits, seededRandom, steadyNetwork } from "./fakeNetwork";

/**
 * One stored copy as the cloud keeps it (an account's backup): the JSON text of each write and its
 * version, written only onto the version it names.
 */
export class FakeCopyStore extends FakeService {
  row: { text: string; version: number } | null = null;
  readonly writes: { device: string; version: number }[] = [];
  failReads = false;

  get stored(): StoredCopy | null {
    return this.row ? { state: JSON.parse(this.row.text) as FamilyState, version: this.row.version } : null;
  }

  /** Puts a copy in place as another writer would (an older program that does not look at versions). */
  writeAsOtherProgram(state: FamilyState): void {
    this.write("other program", state);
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

  private write(device: string, state: FamilyState): number {
    const version = (this.row?.version ?? 0) + 1;
    this.row = { text: JSON.stringify(state), version };
    this.writes.push({ device, version });
    return version;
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
