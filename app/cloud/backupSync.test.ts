import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { type BackupCloud, BackupSyncEngine, backupView } from "./backupSync";
import { labelled, labelOf, withLabel } from "./testing";
import { type CloudUser, systemClock } from "./types";

const T0 = 1_000_000;
const PULL_MS = 100;
const PUSH_MS = 50;
const ann: CloudUser = { id: "u1" };
const local = { active: false };

class FakeBackupCloud implements BackupCloud {
  stored: FamilyState | null = null;
  pullFails = false;
  pulls: number[] = [];
  pushes: { at: number; userId: string; label: string | undefined }[] = [];

  pullBackup = (userId: string) => {
    this.pulls.push(Date.now() - T0);
    return new Promise<FamilyState | null>((resolve, reject) =>
      setTimeout(
        () => (this.pullFails ? reject(new Error(`read of ${userId} failed`)) : resolve(this.stored)),
        PULL_MS,
      ),
    );
  };
  pushBackup = (userId: string, state: FamilyState) => {
    this.pushes.push({ at: Date.now() - T0, userId, label: labelOf(state) });
    // A failed push completes all the same; the store logs it.
    return new Promise<void>((resolve) => setTimeout(resolve, PUSH_MS));
  };
}

function startBackup(cloud: FakeBackupCloud, doc: FamilyState = labelled("local", local)) {
  const holder = createDocumentHolder({ load: () => doc, save: () => {} });
  const engine = new BackupSyncEngine(cloud, systemClock, holder.update, () => {}, holder.current);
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

describe("the backup's first pull", () => {
  it("replaces the whole document with an account's backup, then pushes only after later changes", async () => {
    const cloud = new FakeBackupCloud();
    cloud.stored = labelled("backup", { active: false });
    const { holder, engine, edit } = startBackup(cloud);
    expect(engine.status).toBe("signed-out");
    engine.setUser(ann);
    expect(engine.status).toBe("checking");
    await at(PULL_MS);
    expect(engine.status).toBe("synced");
    expect(labelOf(holder.current)).toBe("backup");

    edit("after");
    await at(PULL_MS + 600);
    expect(engine.status).toBe("syncing");
    await at(PULL_MS + 600 + PUSH_MS);
    expect(engine.status).toBe("synced");
    expect(cloud.pushes).toEqual([{ at: PULL_MS + 600, userId: "u1", label: "after" }]);
  });

  it("makes the local document the backup of an account that has none", async () => {
    const cloud = new FakeBackupCloud();
    const { holder, engine } = startBackup(cloud);
    engine.setUser(ann);
    await at(2000);
    expect(cloud.pushes).toEqual([{ at: PULL_MS, userId: "u1", label: "local" }]);
    expect(labelOf(holder.current)).toBe("local");
    expect(engine.status).toBe("synced");
  });

  it("ends in error on a failed read, pushes nothing over the backup, and tries again 10 s later", async () => {
    const cloud = new FakeBackupCloud();
    cloud.pullFails = true;
    const { engine, edit } = startBackup(cloud);
    engine.setUser(ann);
    await at(PULL_MS);
    expect(engine.status).toBe("error");
    edit("unsaved");
    await at(3000);
    expect(cloud.pushes).toEqual([]);

    cloud.pullFails = false;
    await at(PULL_MS + 10_000 + PULL_MS);
    expect(engine.status).toBe("synced");
    expect(cloud.pushes).toEqual([{ at: PULL_MS + 10_000 + PULL_MS, userId: "u1", label: "unsaved" }]);
  });

  it("makes a fresh first pull on every new start of local mode with a user", async () => {
    const cloud = new FakeBackupCloud();
    const { engine } = startBackup(cloud);
    engine.setUser(ann);
    await at(1000);
    engine.setUser(null);
    engine.setUser(ann);
    await at(2000);
    expect(cloud.pulls).toEqual([0, 1000]);
  });

  it("drops a pull that answers after the user signed out", async () => {
    const cloud = new FakeBackupCloud();
    cloud.stored = labelled("backup", { active: false });
    const { holder, engine } = startBackup(cloud);
    engine.setUser(ann);
    engine.setUser(null);
    await at(1000);
    expect(labelOf(holder.current)).toBe("local");
  });
});

describe("pushing the backup", () => {
  it("sends one push 600 ms after the last of a burst, and none after switching to household mode", async () => {
    const cloud = new FakeBackupCloud();
    const { holder, engine, edit } = startBackup(cloud);
    engine.setUser(ann);
    await at(1000);
    cloud.pushes = [];
    edit("a");
    await at(1300);
    edit("b");
    await at(2000);
    expect(cloud.pushes).toEqual([{ at: 1900, userId: "u1", label: "b" }]);

    edit("c");
    holder.update((d) => ({ ...d, sharing: { active: true } }));
    await at(5000);
    expect(cloud.pushes).toHaveLength(1);
  });

  it("keeps the household's copy after leaving it, and makes that the backup", async () => {
    const cloud = new FakeBackupCloud();
    cloud.stored = labelled("old backup", { active: false });
    const { holder, engine } = startBackup(cloud, labelled("household copy", { active: true, householdId: "h1" }));
    engine.setUser(ann);
    await at(1000);
    expect(cloud.pulls).toEqual([]);

    holder.update((d) => ({ ...d, sharing: { active: false } }));
    await at(2000);
    expect(labelOf(holder.current)).toBe("household copy");
    expect(cloud.pulls).toEqual([]);
    expect(cloud.pushes).toEqual([{ at: 1600, userId: "u1", label: "household copy" }]);
  });
});

describe("backupView", () => {
  const signedIn = { user: ann, loading: true, status: "syncing" } as const;

  it.each([
    [false, signedIn],
    [true, { user: null, loading: false, status: "signed-out" }],
  ])("in household mode %s reports %o", (householdMode, expected) => {
    expect(backupView(householdMode, signedIn)).toEqual(expected);
  });
});
