import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import { endHouseholdMode } from "../state/sharing";

import { backupView } from "./backupSync";
import { FakeCopyStore, FakeDevice, steadyNetwork } from "./testing/fakeCloud";
import { addItem, itemNames, labelled } from "./testing/fakeTables";

const T0 = 1_000_000;
const LATENCY = 20;
const settle = () => vi.advanceTimersByTimeAsync(5000);
const local = { active: false };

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

describe("the backup's first pull", () => {
  it("takes an account's backup whole into a document with nothing entered yet", async () => {
    store.writeAsOtherProgram(labelled("backup", local));
    const device = new FakeDevice("ann", store, defaultFamilyState(), "backup");
    expect(device.sync.view.status).toBe("checking");
    await settle();
    expect(names(device.doc)).toEqual(["backup"]);
    expect(device.doc.finances.categories).toEqual(store.stored?.state.finances.categories);
    expect(device.sync.view.status).toBe("synced");
  });

  it("keeps every record of both when this device already holds data of its own", async () => {
    store.writeAsOtherProgram(labelled("backup", local));
    const device = new FakeDevice("ann", store, add("kept here")(defaultFamilyState()), "backup");
    await settle();
    expect(names(device.doc)).toEqual(["backup", "kept here"]);
    expect(names(store.stored?.state)).toEqual(["backup", "kept here"]);
  });

  it("makes the local document the backup when the account has none", async () => {
    const device = new FakeDevice("ann", store, labelled("mine", local), "backup");
    await settle();
    expect(names(store.stored?.state)).toEqual(["mine"]);
    expect(device.sync.view.status).toBe("synced");
  });

  it("merges at each start, so that edits made before it (recurring copies, offline edits) survive", async () => {
    const laptop = new FakeDevice("laptop", store, labelled("start", local), "backup", { id: "ann" });
    await settle();
    const phone = new FakeDevice("phone", store, defaultFamilyState(), "backup", { id: "ann" });
    await settle();
    laptop.edit(add("unsent when closed"));
    laptop.restart();
    laptop.edit(add("posted at start"));
    phone.edit(add("from the phone"));
    await settle();
    const all = ["from the phone", "posted at start", "start", "unsent when closed"];
    expect(names(store.stored?.state)).toEqual(all);
    // A backup has no live channel: the laptop sees the phone's edit at its next start.
    laptop.restart();
    phone.restart();
    await settle();
    expect(names(laptop.doc)).toEqual(all);
    expect(names(phone.doc)).toEqual(all);
  });

  it("merges the household's copy with the backup on leaving household mode, never writing over it", async () => {
    store.writeAsOtherProgram(labelled("backed up", local));
    const inHousehold = { ...defaultFamilyState(), sharing: { active: true, householdId: "h1" } };
    const device = new FakeDevice("ann", store, add("household's")(inHousehold), "backup");
    await settle();
    expect(store.writes).toHaveLength(1);
    device.edit(endHouseholdMode);
    await settle();
    expect(names(store.stored?.state)).toEqual(["backed up", "household's"]);
    expect(names(device.doc)).toEqual(["backed up", "household's"]);
  });
});

describe("the backup's status", () => {
  it("says so while changes are not backed up, and tries again until they are", async () => {
    const device = new FakeDevice("ann", store, labelled("mine", local), "backup");
    await settle();
    store.setOnline("ann", false);
    device.edit(add("offline"));
    await vi.advanceTimersByTimeAsync(600 + 3 * LATENCY);
    expect(device.sync.view.status).toBe("offline");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(device.sync.view.status).toBe("offline");
    store.setOnline("ann", true);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(device.sync.view.status).toBe("synced");
    expect(names(store.stored?.state)).toEqual(["mine", "offline"]);
  });

  it.each([
    [false, { user: { id: "u1" }, loading: false, status: "synced" }],
    [true, { user: null, loading: false, status: "signed-out" }],
  ] as const)("household mode %s: the view shows the backup only in local mode", (householdMode, expected) => {
    expect(backupView(householdMode, { user: { id: "u1" }, loading: false, status: "synced" })).toEqual(expected);
  });
});
