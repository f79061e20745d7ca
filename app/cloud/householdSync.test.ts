import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { type HouseholdCloud, HouseholdSyncEngine } from "./householdSync";
import { labelled, labelOf, withLabel } from "./testing";
import { type CloudUser, type Household, systemClock } from "./types";

const T0 = 1_000_000;
const LOOKUP_MS = 50;
const PULL_MS = 100;
const smiths: Household = { id: "h1", name: "Smiths", invite_code: "ABC123" };
const ann: CloudUser = { id: "u1", email: "ann@example.com" };

/** The household's side of the cloud, answering after a little latency on the fake clock. */
class FakeHouseholdCloud implements HouseholdCloud {
  membership: Household | null = smiths;
  stored: FamilyState | null = null;
  pullFails = false;
  leaveError: Error | null = null;
  pulls: number[] = [];
  pushes: { at: number; householdId: string; label: string | undefined; userId: string }[] = [];
  live = new Map<string, (state: FamilyState | null) => void>();

  private later<T>(ms: number, answer: () => T): Promise<T> {
    return new Promise((resolve, reject) =>
      setTimeout(() => {
        try {
          resolve(answer());
        } catch (failure) {
          reject(failure);
        }
      }, ms),
    );
  }

  findMyHousehold = () => this.later(LOOKUP_MS, () => this.membership);
  pullState = () => {
    this.pulls.push(Date.now() - T0);
    return this.later(PULL_MS, () => {
      if (this.pullFails) throw new Error("read failed");
      return this.stored;
    });
  };
  pushState = async (householdId: string, state: FamilyState, userId: string) => {
    this.pushes.push({ at: Date.now() - T0, householdId, label: labelOf(state), userId });
  };
  subscribeHouseholdState = (householdId: string, onState: (state: FamilyState | null) => void) => {
    this.live.set(householdId, onState);
    return () => this.live.delete(householdId);
  };
  leaveHousehold = () =>
    this.later(PULL_MS, () => {
      if (this.leaveError) throw this.leaveError;
    });

  /** Another device's write arriving over the live channel. */
  change(state: FamilyState | null, householdId = "h1") {
    const onState = this.live.get(householdId);
    if (!onState) throw new Error(`no live subscription for ${householdId}`);
    onState(state);
  }
}

function startSync(cloud: FakeHouseholdCloud, doc: FamilyState = labelled("local")) {
  const holder = createDocumentHolder({ load: () => doc, save: () => {} });
  const engine = new HouseholdSyncEngine(cloud, systemClock, holder.update, () => {}, holder.current);
  holder.subscribe(() => engine.setDocument(holder.current));
  const edit = (label: string) => holder.update((d) => withLabel(d, label));
  return { holder, engine, edit };
}

const at = (ms: number) => vi.advanceTimersByTimeAsync(T0 + ms - Date.now());

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("linking", () => {
  it("pulls the household's copy before pushing anything, keeping the local sharing record", async () => {
    const cloud = new FakeHouseholdCloud();
    cloud.stored = labelled("from the cloud", { active: false, householdId: "elsewhere" });
    const { holder, engine, edit } = startSync(cloud);
    expect(engine.status).toBe("signed-out");

    engine.setUser(ann);
    await at(LOOKUP_MS);
    expect(engine.household).toEqual(smiths);
    expect(engine.status).toBe("syncing");
    edit("typed while pulling");
    await at(LOOKUP_MS + PULL_MS - 1);
    expect(cloud.pushes).toEqual([]);

    await at(LOOKUP_MS + PULL_MS);
    expect(engine.status).toBe("ready");
    expect(labelOf(holder.current)).toBe("from the cloud");
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
    await at(LOOKUP_MS + PULL_MS + 600);
    expect(cloud.pushes).toEqual([
      { at: LOOKUP_MS + PULL_MS + 600, householdId: "h1", label: "from the cloud", userId: "u1" },
    ]);
  });

  it("pushes a created household's first copy at once and again 600 ms later", async () => {
    const cloud = new FakeHouseholdCloud();
    cloud.membership = null;
    const { holder, engine } = startSync(cloud);
    engine.setUser(ann);
    await at(LOOKUP_MS);
    expect(engine.status).toBe("no-household");

    engine.setHousehold(smiths);
    expect(engine.status).toBe("syncing");
    await at(LOOKUP_MS + PULL_MS);
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
    await at(LOOKUP_MS + PULL_MS + 2000);
    expect(cloud.pushes.map((p) => [p.at, p.label])).toEqual([
      [LOOKUP_MS + PULL_MS, "local"],
      [LOOKUP_MS + PULL_MS + 600, "local"],
    ]);
  });

  it("ends in error when the first pull fails, pushes nothing, and tries again 10 s later", async () => {
    const cloud = new FakeHouseholdCloud();
    cloud.pullFails = true;
    cloud.stored = labelled("stored");
    const { holder, engine, edit } = startSync(cloud);
    engine.setUser(ann);
    await at(LOOKUP_MS + PULL_MS);
    expect(engine.status).toBe("error");
    edit("not pushed");
    await at(5000);
    expect(cloud.pushes).toEqual([]);
    expect(labelOf(holder.current)).toBe("not pushed");

    cloud.pullFails = false;
    await at(LOOKUP_MS + PULL_MS + 10_000 + PULL_MS);
    expect(cloud.pulls).toEqual([LOOKUP_MS, LOOKUP_MS + PULL_MS + 10_000]);
    expect(engine.status).toBe("ready");
    expect(labelOf(holder.current)).toBe("stored");
  });

  it("stops trying again once the user has signed out", async () => {
    const cloud = new FakeHouseholdCloud();
    cloud.pullFails = true;
    const { engine } = startSync(cloud);
    engine.setUser(ann);
    await at(LOOKUP_MS + PULL_MS);
    engine.setUser(null);
    await at(60_000);
    expect(cloud.pulls).toEqual([LOOKUP_MS]);
  });

  it("drops a look-up that answers after household mode was switched off", async () => {
    const cloud = new FakeHouseholdCloud();
    const { holder, engine } = startSync(cloud);
    engine.setUser(ann);
    holder.update((d) => ({ ...d, sharing: { active: false } }));
    await at(1000);
    expect(engine.household).toBeNull();
    expect(cloud.pulls).toEqual([]);
    expect(cloud.live.size).toBe(0);
  });

  it("keeps a joined household over the look-up's answer for another membership", async () => {
    const cloud = new FakeHouseholdCloud();
    const joined: Household = { id: "h2", name: "Joneses", invite_code: "XYZ789" };
    const { holder, engine } = startSync(cloud, labelled("local", { active: false }));
    engine.setUser(ann);
    engine.setHousehold(joined);
    holder.update((d) => ({ ...d, sharing: { active: true, householdId: "h2" } }));
    await at(1000);
    expect(engine.household).toEqual(joined);
    expect(cloud.pushes.every((p) => p.householdId === "h2")).toBe(true);
  });
});

describe("pushing", () => {
  async function linked() {
    const cloud = new FakeHouseholdCloud();
    cloud.stored = labelled("stored");
    const sync = startSync(cloud);
    sync.engine.setUser(ann);
    await at(LOOKUP_MS + PULL_MS + 600); // first pull applied and pushed back once
    cloud.pushes = [];
    return { cloud, ...sync };
  }

  it("sends one push of the latest document 600 ms after the last of two quick edits", async () => {
    const { cloud, edit } = await linked();
    await at(1000);
    edit("first");
    await at(1300);
    edit("second");
    await at(1899);
    expect(cloud.pushes).toEqual([]);
    await at(1900);
    expect(cloud.pushes.map((p) => [p.at, p.label])).toEqual([[1900, "second"]]);
    await at(5000);
    expect(cloud.pushes).toHaveLength(1);
  });

  it("cancels a pending push when the user signs out", async () => {
    const { cloud, engine, edit } = await linked();
    edit("unsent");
    engine.setUser(null);
    await at(5000);
    expect(cloud.pushes).toEqual([]);
    expect(cloud.live.size).toBe(0);
  });
});

describe("live changes", () => {
  async function pushedAt1000() {
    const cloud = new FakeHouseholdCloud();
    cloud.stored = labelled("stored");
    const sync = startSync(cloud);
    sync.engine.setUser(ann);
    await at(400);
    sync.edit("mine");
    await at(1000); // the edit's push fires at 400 + 600
    cloud.pushes = [];
    return { cloud, ...sync };
  }

  it("drops a change 400 ms after this device's push and applies one 1500 ms after, then pushes it back", async () => {
    const { cloud, holder } = await pushedAt1000();
    await at(1400);
    cloud.change(labelled("echo"));
    expect(labelOf(holder.current)).toBe("mine");

    await at(2500);
    cloud.change(labelled("theirs", { active: false }));
    expect(labelOf(holder.current)).toBe("theirs");
    // The received sharing record is ignored: still household mode, still linked.
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
    await at(3100);
    expect(cloud.pushes.map((p) => [p.at, p.label])).toEqual([[3100, "theirs"]]);
  });

  it("drops late echoes of its own pushes, so that they neither undo newer edits nor bounce back", async () => {
    const { cloud, holder, edit } = await pushedAt1000();
    // The echo of the push at 1000 ("mine") arrives after the window: same content, nothing to do.
    await at(2500);
    cloud.change(labelled("mine"));
    await at(3500);
    expect(cloud.pushes).toEqual([]);

    edit("newer");
    await at(4100); // pushed
    await at(5500);
    cloud.change(labelled("mine", { active: false })); // an older push coming back very late
    expect(labelOf(holder.current)).toBe("newer");
    await at(7000);
    expect(cloud.pushes.map((p) => p.label)).toEqual(["newer"]);
  });

  it("fetches the copy when a change arrives without it, within the same echo rule", async () => {
    const { cloud, holder } = await pushedAt1000();
    const firstPullOnly = [LOOKUP_MS];
    cloud.change(null); // at the push itself: its echo
    await at(2000);
    expect(cloud.pulls).toEqual(firstPullOnly);

    cloud.stored = labelled("too large to travel live");
    cloud.change(null);
    await at(2000 + PULL_MS);
    expect(cloud.pulls).toEqual([...firstPullOnly, 2000]);
    expect(labelOf(holder.current)).toBe("too large to travel live");
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
  });

  it("signing out and in again makes a fresh first pull that brings others' changes before any push", async () => {
    const { cloud, engine, holder } = await pushedAt1000();
    engine.setUser(null);
    expect(engine.household).toBeNull();
    cloud.stored = labelled("changed meanwhile");
    await at(3000);
    engine.setUser(ann);
    await at(3000 + LOOKUP_MS + PULL_MS - 1);
    expect(cloud.pushes).toEqual([]);
    await at(3000 + LOOKUP_MS + PULL_MS);
    expect(cloud.pulls).toHaveLength(2);
    expect(labelOf(holder.current)).toBe("changed meanwhile");
  });

  it("drops a first pull that answers after the user signed out", async () => {
    const cloud = new FakeHouseholdCloud();
    cloud.stored = labelled("stored");
    const { engine, holder } = startSync(cloud);
    engine.setUser(ann);
    await at(LOOKUP_MS + 10);
    engine.setUser(null);
    await at(1000);
    expect(labelOf(holder.current)).toBe("local");
  });
});

describe("leave", () => {
  async function linked() {
    const cloud = new FakeHouseholdCloud();
    cloud.stored = labelled("stored");
    const sync = startSync(cloud);
    sync.engine.setUser(ann);
    await at(LOOKUP_MS + PULL_MS + 600);
    cloud.pushes = [];
    return { cloud, ...sync };
  }

  it("changes nothing when the membership cannot be deleted", async () => {
    const { cloud, engine, holder, edit } = await linked();
    cloud.leaveError = new Error("Could not leave household: offline");
    const leaving = engine.leave().then(
      () => null,
      (failure: Error) => failure.message,
    );
    await at(2000);
    expect(await leaving).toBe("Could not leave household: offline");
    expect(engine.household).toEqual(smiths);
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
    edit("still linked");
    await at(2600);
    expect(cloud.pushes).toHaveLength(1);
  });

  it("switches to local mode and unlinks, pushing nothing more", async () => {
    const { cloud, engine, holder, edit } = await linked();
    edit("pending");
    const leaving = engine.leave();
    await at(2000);
    await leaving;
    expect(holder.current.sharing).toEqual({ active: false });
    expect(engine.household).toBeNull();
    expect(cloud.live.size).toBe(0);
    edit("local again");
    await at(5000);
    expect(cloud.pushes).toEqual([]);
  });
});
