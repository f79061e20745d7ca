import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentHolder } from "../state/holder";
import { endHouseholdMode } from "../state/sharing";

import { FakeCopyStore, FakeDevice, fakeHouseholdCloud, steadyNetwork } from "./fakeCloud";
import { type HouseholdCloud, HouseholdSync } from "./householdSync";
import { memorySlot, syncBaseStore } from "./syncBase";
import { addItem, itemNames, labelled, labelOf, withLabel } from "./testing";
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

let store: FakeCopyStore;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  store = new FakeCopyStore(steadyNetwork(LATENCY));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("linking", () => {
  it("adopts a joined household's copy, keeping this device's sharing record with the household's id", async () => {
    store.writeAsOtherProgram(labelled("family", { active: false }));
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await at(1);
    expect(device.sync.view).toMatchObject({ status: "syncing" });
    await settle();
    expect(labelOf(device.doc)).toBe("family");
    expect(device.doc.sharing).toEqual({ active: true, householdId: "h1" });
    expect(device.sync.view).toMatchObject({ status: "ready" });
    expect(store.writes).toHaveLength(1);
  });

  it("makes a created household's first copy from the local document, once", async () => {
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await settle();
    expect(labelOf(store.stored?.state ?? labelled(""))).toBe("mine");
    expect(store.writes).toEqual([{ device: "ann", version: 1 }]);
    expect(device.doc.sharing.householdId).toBe("h1");
  });

  it("ends in error when the first pull fails, pushes nothing, and tries again until it works", async () => {
    store.writeAsOtherProgram(labelled("family"));
    store.failReads = true;
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await at(200);
    expect(device.sync.view.status).toBe("error");
    device.edit((d) => withLabel(d, "typed meanwhile"));
    await at(3000);
    expect(store.writes).toHaveLength(1);
    store.failReads = false;
    await settle();
    expect(device.sync.view.status).toBe("ready");
    expect(labelOf(device.doc)).toBe("family");
  });

  it("keeps a household joined just before household mode comes on over the look-up's answer", async () => {
    const joined: Household = { id: "h2", name: "Joneses", invite_code: "XYZ789" };
    const holder = createDocumentHolder({ load: () => labelled("mine", { active: false }), save: () => {} });
    const sync = new HouseholdSync(
      fakeHouseholdCloud(store, "ann", smiths),
      systemClock,
      holder,
      syncBaseStore(memorySlot()),
    );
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
    const sync = new HouseholdSync(cloud, systemClock, holder, syncBaseStore(memorySlot()));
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

  it("send one push of the latest document 600 ms after the last of two quick edits", async () => {
    const { ann } = await household2();
    const before = store.writes.length;
    const t = Date.now() - T0;
    ann.edit(add("first"));
    await at(t + 300);
    ann.edit(add("second"));
    await at(t + 300 + 599);
    expect(store.writes).toHaveLength(before);
    await at(t + 300 + 600 + 2 * LATENCY);
    expect(store.writes).toHaveLength(before + 1);
    expect(names(store.stored?.state)).toEqual(["first", "second", "start"]);
  });

  it("both keep an item each added at the same moment", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("bread"));
    ben.edit(add("jam"));
    await settle();
    for (const doc of [ann.doc, ben.doc, store.stored?.state]) expect(names(doc)).toEqual(["bread", "jam", "start"]);
  });

  it("keep a local edit made while another device's change arrives", async () => {
    const { ann, ben } = await household2();
    ben.edit(add("jam"));
    const t = Date.now() - T0;
    await at(t + 600 + LATENCY);
    // The change is on its way to Ann; she types just before it lands.
    ann.edit(add("bread"));
    await settle();
    expect(names(ann.doc)).toEqual(["bread", "jam", "start"]);
    expect(names(ben.doc)).toEqual(["bread", "jam", "start"]);
  });

  it("let a revert from another device stick, though it equals what this device pushed before", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("milk"));
    await settle();
    ben.edit((d) => ({ ...d, shopping: d.shopping.filter((i) => i.name !== "milk") }));
    await settle();
    ann.edit((d) => ({ ...d, finances: { ...d.finances, monthlyIncome: 100 } }));
    await settle();
    for (const doc of [ann.doc, ben.doc]) expect(names(doc)).toEqual(["start"]);
    expect(ann.doc.finances.monthlyIncome).toBe(100);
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

  it("merge an unsent edit after a restart with what others did meanwhile", async () => {
    const { ann, ben } = await household2();
    ann.edit(add("bread"));
    // Closed within the quiet spell: the push never went.
    ann.restart();
    ben.edit(add("jam"));
    await settle();
    expect(names(ann.doc)).toEqual(["bread", "jam", "start"]);
    expect(names(ben.doc)).toEqual(["bread", "jam", "start"]);
  });

  it("take in a write from an older program that ignores versions", async () => {
    const { ann } = await household2();
    store.writeAsOtherProgram(withLabel(ann.doc, "from an older program"));
    ann.edit(add("bread"));
    await settle();
    expect(names(ann.doc)).toEqual(["bread", "from an older program"]);
    expect(names(store.stored?.state)).toEqual(["bread", "from an older program"]);
  });
});

describe("leave", () => {
  it("switches to local mode and unlinks, pushing nothing more", async () => {
    const device = new FakeDevice("ann", store, labelled("mine"), household);
    await settle();
    const sync = device.sync as HouseholdSync;
    await sync.leave();
    device.edit(add("after leaving"));
    await settle();
    expect(device.doc.sharing).toEqual({ active: false });
    expect(sync.view).toMatchObject({ status: "signed-out", household: null });
    expect(store.writes).toHaveLength(1);
  });
});
