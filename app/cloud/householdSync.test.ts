import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentHolder } from "../state/holder";
import { endHouseholdMode } from "../state/sharing";
import { type HouseholdCloud, HouseholdSync } from "./householdSync";
import { memorySlot, syncBaseStore } from "./syncBase";
import { FakeChangeStore } from "./testing/fakeChangeCloud";
import { FakeDevice, fakeHouseholdCloud, steadyNetwork } from "./testing/fakeCloud";
import { addItem, itemNames, labelled, labelOf, withLabel } from "./testing/fakeTables";
import { type Household, systemClock } from "./types";

const T0 = 1_000_000;
/** Each way of every request and delivery. */
const LATENCY = 20;
const smiths: Household = { id: "h1", name: "Smiths", invite_code: "ABC123" };
const household = { household: smiths };

const at = (ms: number) => vi.advanceTimersByTimeAsync(T0 + ms - Date.now());
const settle = () => vi.advanceTimersByTimeAsync(5000);

const add = addItem;
const names = itemNames;
const removeItem = (name: string) => (d: ReturnType<typeof labelled>) => ({
  ...d,
  shopping: d.shopping.filter((i) => i.name !== name),
});

let store: FakeChangeStore;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  store = new FakeChangeStore(steadyNetwork(LATENCY));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("linking", () => {
  it("adopts a joined household's copy, keeping this device's sharing record with the household's id", async () => {
    store.writeWhole(labelled("family", { active: false }));
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await at(1);
    expect(device.sync.view).toMatchObject({ status: "syncing" });
    await settle();
    expect(labelOf(device.doc)).toBe("family");
    expect(device.doc.sharing).toMatchObject({ active: true, householdId: "h1" });
    expect(device.sync.view).toMatchObject({ status: "ready" });
    expect(store.rows).toHaveLength(1);
  });

  it("makes a created household's first copy from the local document, once", async () => {
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await settle();
    expect(labelOf(store.stored?.state ?? labelled(""))).toBe("mine");
    expect(store.rows.map((row) => row.version)).toEqual([1]);
    expect(device.doc.sharing.householdId).toBe("h1");
  });

  it("ends in error when the first pull fails, sends nothing, and tries again until it works", async () => {
    store.writeWhole(labelled("family"));
    store.failReads = true;
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await at(200);
    expect(device.sync.view.status).toBe("error");
    device.edit((d) => withLabel(d, "typed meanwhile"));
    await at(3000);
    expect(store.rows).toHaveLength(1);
    store.failReads = false;
    await settle();
    expect(device.sync.view.status).toBe("ready");
    expect(labelOf(device.doc)).toBe("family");
  });

  it("keeps a household joined just before household mode comes on over the look-up's answer", async () => {
    const joined: Household = { id: "h2", name: "Joneses", invite_code: "XYZ789" };
    const holder = createDocumentHolder({ load: () => labelled("mine", { active: false }), save: () => {} });
    const sync = new HouseholdSync(fakeHouseholdCloud(store, "ann", smiths), systemClock, holder);
    sync.setUser({ user: { id: "u1" }, loading: false });
    // As the invite joiner does: the household first, then the mode.
    sync.setHousehold(joined);
    holder.update((d) => ({ ...d, sharing: { active: true, householdId: joined.id } }));
    await settle();
    expect(sync.household).toEqual(joined);
  });

  it("drops a look-up that answers after household mode was switched off, and a joined household wins over it", async () => {
    let answer: (found: Household | null) => void = () => {};
    const cloud: HouseholdCloud = {
      ...fakeHouseholdCloud(store, "ann", smiths),
      findMyHousehold: () => new Promise((resolve) => (answer = resolve)),
    };
    const holder = createDocumentHolder({ load: () => labelled("mine"), save: () => {} });
    const sync = new HouseholdSync(cloud, systemClock, holder);
    sync.setUser({ user: { id: "u1" }, loading: false });
    const joined: Household = { id: "h2", name: "Joneses", invite_code: "XYZ789" };
    sync.setHousehold(joined);
    answer(smiths);
    await settle();
    expect(sync.household).toEqual(joined);

    holder.update(endHouseholdMode);
    expect(sync.view.status).toBe("signed-out");
    expect(sync.household).toBeNull();
  });
});

describe("two devices", () => {
  async function household2() {
    const ann = new FakeDevice("ann", store, labelled("start"), household);
    await settle();
    const ben = new FakeDevice("ben", store, labelled("other"), household);
    await settle();
    return { ann, ben };
  }

  it("send two quick edits as one batch of changes, and say Syncing until the cloud has them", async () => {
    const { ann } = await household2();
    const before = store.rows.length;
    ann.edit(add("first"));
    ann.edit(add("second"));
    expect(ann.sync.view.status).toBe("syncing");
    await at(Date.now() - T0 + 39);
    expect(store.rows).toHaveLength(before);
    await settle();
    expect(store.rows).toHaveLength(before + 1);
    expect(store.rows.at(-1)?.changes.map((change) => change.path[0])).toEqual(["shopping", "shopping"]);
    expect(names(store.stored?.state)).toEqual(["first", "second", "start"]);
    expect(ann.sync.view.status).toBe("ready");
  });

  it("both keep an item each added at the same moment", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("bread"));
    ben.edit(add("jam"));
    await settle();
    for (const doc of [ann.doc, ben.doc, store.stored?.state]) expect(names(doc)).toEqual(["bread", "jam", "start"]);
  });

  it("let a delete from another device stick, and keep an unrelated edit", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("milk"));
    await settle();
    ben.edit(removeItem("milk"));
    await settle();
    ann.edit((d) => ({ ...d, finances: { ...d.finances, monthlyIncome: 100 } }));
    await settle();
    for (const doc of [ann.doc, ben.doc]) expect(names(doc)).toEqual(["start"]);
    expect(ben.doc.finances.monthlyIncome).toBe(100);
  });

  it("bring edits made offline on both sides together once the device is back", async () => {
    const { ann, ben } = await household2();
    store.setOnline("ann", false);
    ann.edit(add("bread"));
    ben.edit(add("jam"));
    await at(Date.now() - T0 + 3000);
    expect(ann.sync.view.status).toBe("offline");
    expect(names(ben.doc)).toEqual(["jam", "start"]);

    store.setOnline("ann", true);
    await settle();
    expect(ann.sync.view.status).toBe("ready");
    for (const doc of [ann.doc, ben.doc]) expect(names(doc)).toEqual(["bread", "jam", "start"]);
  });

  it("send an edit after a restart, whether it was unsent or sent without an answer", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("bread"));
    // Closed before the batch went.
    ann.restart();
    await settle();
    // Sent, and landed, but the answer is lost: the batch goes again and lands once.
    ann.edit(add("milk"));
    await at(Date.now() - T0 + 40 + LATENCY + 1);
    store.setOnline("ann", false);
    ann.restart();
    store.setOnline("ann", true);
    ben.edit(add("jam"));
    await settle();
    for (const doc of [ann.doc, ben.doc, store.stored?.state]) {
      expect(names(doc)).toEqual(["bread", "jam", "milk", "start"]);
    }
  });

  it("the later of two clashing edits wins everywhere, and the device whose edit lost is told", async () => {
    const { ann, ben } = await household2();
    store.setOnline("ben", false);
    ann.edit((d) => withLabel(d, "Ann's"));
    await at(Date.now() - T0 + 1500);
    ben.edit((d) => withLabel(d, "Ben's"));
    store.setOnline("ben", true);
    await settle();
    for (const doc of [ann.doc, ben.doc, store.stored?.state]) expect(labelOf(doc ?? labelled(""))).toBe("Ben's");
    expect((ann.sync as HouseholdSync).view.replaced).toHaveLength(1);
    expect((ben.sync as HouseholdSync).view.replaced).toHaveLength(0);
  });

  it("take in a whole copy written by an older app, keeping what is still on its way", async () => {
    const { ann } = await household2();
    store.writeWhole(withLabel(store.stored?.state ?? labelled(""), "from an older app"));
    ann.edit(add("bread"));
    await settle();
    for (const doc of [ann.doc, store.stored?.state]) expect(names(doc)).toEqual(["bread", "from an older app"]);
  });
});

describe("an earlier version's base", () => {
  it("carries the edits made since it over into the first pull, so they reach the household", async () => {
    const start = labelled("start");
    store.writeWhole(start);
    const bases = syncBaseStore(memorySlot());
    bases.save({ copy: "household:h1", version: 1, state: start });
    const holder = createDocumentHolder({ load: () => add("bread")(start), save: () => {} });
    const sync = new HouseholdSync(fakeHouseholdCloud(store, "ann", smiths), systemClock, holder, bases);
    sync.setUser({ user: { id: "u1" }, loading: false });
    store.writeWhole(add("jam")(start));
    await settle();
    for (const doc of [holder.current, store.stored?.state]) expect(names(doc)).toEqual(["bread", "jam", "start"]);
    sync.dispose();
  });
});

describe("leave", () => {
  it("switches to local mode and unlinks, sending nothing more", async () => {
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await settle();
    const sync = device.sync as HouseholdSync;
    await sync.leave();
    device.edit(add("after leaving"));
    await settle();
    expect(device.doc.sharing).toEqual({ active: false });
    expect(sync.view).toMatchObject({ status: "signed-out", household: null });
    expect(store.rows).toHaveLength(1);
  });
});
