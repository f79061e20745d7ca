import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultFamilyState } from "./defaults";
import { LocalDocumentStorage } from "./storage";
import { STORAGE_KEY, StateStore, UNREADABLE_KEY_PREFIX } from "./store";
import { MemoryStorage } from "./testing";

const NOW = new Date("2026-03-07T15:05:00.000Z");

function loadFrom(stored: string | undefined) {
  const storage = new MemoryStorage(stored === undefined ? {} : { [STORAGE_KEY]: stored });
  const doc = new StateStore(new LocalDocumentStorage(() => storage), () => NOW).load();
  return { doc, storage };
}

const defaultsWithoutIds = () => stripCategoryIds(defaultFamilyState());
function stripCategoryIds(doc: object) {
  return JSON.parse(JSON.stringify(doc), (key, value) => (key === "id" ? "<id>" : value));
}

afterEach(() => vi.restoreAllMocks());

describe("StateStore.load", () => {
  it.each([
    ["no entry", undefined],
    ["an empty entry", ""],
    ["only an empty members list", '{"members":[]}'],
  ])("gives the default document for %s", (_, stored) => {
    expect(stripCategoryIds(loadFrom(stored).doc)).toEqual(defaultsWithoutIds());
  });

  it.each([
    ["text that is not JSON", "{not json"],
    ["JSON null", "null"],
    ["a number", "42"],
    ["a list", '[{"members":[]}]'],
  ])("warns, keeps %s aside and starts from the default document", (_, stored) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { doc, storage } = loadFrom(stored);
    expect(stripCategoryIds(doc)).toEqual(defaultsWithoutIds());
    expect(warn).toHaveBeenCalledWith("Kinloom: failed to load state", expect.anything());
    expect(storage.getItem(`${UNREADABLE_KEY_PREFIX}2026-03-07T15:05:00.000Z`)).toBe(stored);
  });

  it("sets right a progress left stale by a merge, and writes the loaded document back", () => {
    const milestones = [
      { id: "a", title: "", done: true },
      { id: "b", title: "", done: true },
    ];
    const goal = { id: "g", memberId: "m", category: "health", title: "Run", description: "", targetDate: "" };
    const stale = {
      ...defaultFamilyState(),
      goals: [{ ...goal, progress: 50, milestones, progressFromMilestones: true }],
    };
    const storage = new MemoryStorage({ [STORAGE_KEY]: JSON.stringify(stale) });
    const store = new StateStore(new LocalDocumentStorage(() => storage), () => NOW);
    const doc = store.load();
    expect(doc.goals[0]?.progress).toBe(100);
    store.save(doc);
    expect(JSON.parse(storage.getItem(STORAGE_KEY) ?? "{}").goals[0].progress).toBe(100);
  });

  it("merges the four records one level deep and keeps stored lists and unknown keys as they are", () => {
    const stored = {
      members: [{ id: "m1", name: "Ada", role: "kid", age: "8", color: "#6366f1", shoeSize: 31 }],
      finances: { monthlyIncome: 4200 },
      education: null,
      settings: { notificationsAllowed: true },
      sharing: { active: true, householdId: "h1" },
      pets: ["Rex"],
    };
    const { doc } = loadFrom(JSON.stringify(stored));
    expect(doc.members).toEqual(stored.members);
    expect(doc.finances.monthlyIncome).toBe(4200);
    expect(doc.finances.categories.map((c) => c.name)).toEqual(["Housing", "Groceries", "Kids", "Transport", "Fun"]);
    expect(doc.finances.transactions).toEqual([]);
    expect(doc.education).toEqual({ subjects: [], homework: [], grades: [], reading: [] });
    expect(doc.settings).toEqual({ remindersAsked: false, notificationsAllowed: true });
    expect(doc.sharing).toEqual({ active: true, householdId: "h1" });
    expect(doc.feeds).toEqual([]);
    expect((doc as unknown as Record<string, unknown>).pets).toEqual(["Rex"]);
  });

  it("keeps an empty stored category list empty", () => {
    const { doc } = loadFrom('{"finances":{"categories":[]}}');
    expect(doc.finances.categories).toEqual([]);
  });

  it("gives each default document fresh category ids", () => {
    const first = loadFrom(undefined).doc.finances.categories.map((c) => c.id);
    const second = loadFrom(undefined).doc.finances.categories.map((c) => c.id);
    expect(new Set([...first, ...second]).size).toBe(10);
  });
});

describe("StateStore.save", () => {
  it("writes compact JSON that loads back unchanged, unknown keys included", () => {
    const storage = new MemoryStorage({ [STORAGE_KEY]: '{"pets":["Rex"],"members":[{"id":"m1","age":"8"}]}' });
    const store = new StateStore(new LocalDocumentStorage(() => storage));
    store.save(store.load());
    const text = storage.getItem(STORAGE_KEY) ?? "";
    expect(text).not.toContain("\n");
    expect(JSON.parse(text).pets).toEqual(["Rex"]);
    expect(JSON.parse(text).members[0].age).toBe("8");
    expect(store.load()).toEqual(JSON.parse(text));
  });

  it("logs a failed write and does not throw", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.failWrites = true;
    new StateStore(new LocalDocumentStorage(() => storage)).save(defaultFamilyState());
    expect(warn).toHaveBeenCalledWith("Kinloom: failed to save state", expect.any(DOMException));
  });

  it("logs unavailable storage on load and save alike", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = new StateStore(
      new LocalDocumentStorage(() => {
        throw new DOMException("denied", "SecurityError");
      }),
    );
    expect(store.load().finances.categories).toHaveLength(5);
    store.save(defaultFamilyState());
    expect(warn.mock.calls.map((call) => call[0])).toEqual([
      "Kinloom: failed to load state",
      "Kinloom: failed to save state",
    ]);
  });
});

describe("StateStore at start", () => {
  const complete = JSON.stringify(defaultFamilyState());
  it.each([
    ["a complete document", complete, false],
    ["one that lacks a key", '{"members":[]}', true],
    ["one with a list set aside", JSON.stringify({ ...defaultFamilyState(), members: null }), true],
  ])("writes %s back at start only when loading changed it", (_, stored, written) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage({ [STORAGE_KEY]: stored });
    const store = new StateStore(new LocalDocumentStorage(() => storage), () => NOW);
    const setItem = vi.spyOn(storage, "setItem");
    const doc = store.load();
    store.save(doc);
    expect(setItem.mock.calls.some(([key]) => key === STORAGE_KEY)).toBe(written);
    // Only the start is skipped: a later save of the same document writes.
    store.save(doc);
    expect(setItem.mock.calls.filter(([key]) => key === STORAGE_KEY).length).toBe(written ? 2 : 1);
  });

  it("keeps the whole text of a document it had to repair", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const stored = JSON.stringify({ members: [null], pets: ["Rex"] });
    const { doc, storage } = loadFrom(stored);
    expect(doc.members).toEqual([]);
    expect((doc as unknown as { pets: string[] }).pets).toEqual(["Rex"]);
    expect(storage.getItem(`${UNREADABLE_KEY_PREFIX}2026-03-07T15:05:00.000Z`)).toBe(stored);
  });
});
