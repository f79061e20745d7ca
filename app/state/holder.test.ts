import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "./defaults";
import { createDocumentHolder, type SaveScheduler, saveAtOnce } from "./holder";
import type { FamilyState } from "./types";

function recordingStore(initial: FamilyState = defaultFamilyState()) {
  const saved: FamilyState[] = [];
  return { saved, load: () => initial, save: (doc: FamilyState) => void saved.push(doc) };
}

const addMember =
  (name: string) =>
  (doc: FamilyState): FamilyState => ({
    ...doc,
    members: [...doc.members, { id: name, name, role: "parent", age: "", color: "#6366f1" }],
  });

/** Holds scheduled saves until the test lets them run, as a frame being drawn would. */
function heldScheduler() {
  const held: (() => void)[] = [];
  const schedule: SaveScheduler = (save) => void held.push(save);
  return {
    schedule,
    held,
    run: () => {
      for (const save of held.splice(0)) save();
    },
  };
}

describe("document holder", () => {
  it("sets derived values right whatever the change, such as a merged copy put in whole", () => {
    const holder = createDocumentHolder(recordingStore(), saveAtOnce);
    const milestones = [
      { id: "a", title: "", done: true },
      { id: "b", title: "", done: true },
    ];
    const goal = { id: "g", memberId: "m", category: "health", title: "Run", description: "", targetDate: "" };
    const merged = { ...holder.current, goals: [{ ...goal, progress: 50, milestones, progressFromMilestones: true }] };
    holder.update(merged);
    expect(holder.current.goals[0]?.progress).toBe(100);
    const before = holder.current;
    holder.update((doc) => doc);
    expect(holder.current).toBe(before);
  });

  it("saves the loaded document once at start", () => {
    const store = recordingStore();
    const holder = createDocumentHolder(store, saveAtOnce);
    expect(store.saved).toEqual([holder.current]);
  });

  it("shows changes at once and saves a burst of them once, as the latest document, when its moment comes", () => {
    const store = recordingStore();
    const later = heldScheduler();
    const holder = createDocumentHolder(store, later.schedule);
    later.run();
    holder.update(addMember("Ada"));
    holder.update(addMember("Ben"));
    expect(holder.current.members.map((m) => m.name)).toEqual(["Ada", "Ben"]);
    expect(store.saved).toHaveLength(1);
    expect(later.held).toHaveLength(1);
    later.run();
    expect(store.saved).toHaveLength(2);
    expect(store.saved.at(-1)).toBe(holder.current);
  });

  it("saves a waiting change when flushed, and nothing when nothing waits", () => {
    const store = recordingStore();
    const later = heldScheduler();
    const holder = createDocumentHolder(store, later.schedule);
    const loaded = holder.current;
    holder.flush();
    holder.update(addMember("Ada"));
    holder.flush();
    expect(store.saved).toEqual([loaded, holder.current]);
    later.run();
    holder.flush();
    expect(store.saved).toHaveLength(2);
  });

  it("applies two function updates in a row to the latest document", () => {
    const store = recordingStore();
    const holder = createDocumentHolder(store, saveAtOnce);
    holder.update(addMember("Ada"));
    holder.update(addMember("Ben"));
    expect(holder.current.members.map((m) => m.name)).toEqual(["Ada", "Ben"]);
    expect(store.saved).toHaveLength(3);
    expect(store.saved.at(-1)).toBe(holder.current);
  });

  it("treats an update that returns the same document as no change", () => {
    const store = recordingStore();
    const holder = createDocumentHolder(store, saveAtOnce);
    let notified = 0;
    holder.subscribe(() => notified++);
    const before = holder.current;
    holder.update((doc) => doc);
    holder.update(before);
    expect(holder.current).toBe(before);
    expect(store.saved).toHaveLength(1);
    expect(notified).toBe(0);
  });

  it("takes a whole new document and tells subscribers until they leave", () => {
    const holder = createDocumentHolder(recordingStore());
    const seen: number[] = [];
    const leave = holder.subscribe(() => seen.push(holder.current.members.length));
    const replacement = addMember("Ada")(defaultFamilyState());
    holder.update(replacement);
    leave();
    holder.update(addMember("Ben"));
    expect(seen).toEqual([1]);
    expect(holder.current.members).toHaveLength(2);
  });
});
