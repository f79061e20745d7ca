import type { FamilyState } from "../state/types";

/**
 * The last copy that this device and the cloud agreed on: which stored copy it was ("household:<id>"
 * or "backup:<user id>"), its version there, and its content. It is the base of every three-way merge.
 * There is one for the document, since the document follows one stored copy at a time; a base of
 * another copy than the one being synchronised is no base at all.
 */
export interface SyncBase {
  copy: string;
  version: number;
  state: FamilyState;
}

/** Somewhere to keep one JSON value across runs. */
export interface JsonSlot {
  load(): unknown;
  save(value: unknown): void;
}

export interface SyncBaseStore {
  load(copy: string): SyncBase | null;
  save(base: SyncBase): void;
}

function isSyncBase(value: unknown): value is SyncBase {
  if (typeof value !== "object" || value === null) return false;
  const { copy, version, state } = value as Record<string, unknown>;
  return typeof copy === "string" && typeof version === "number" && typeof state === "object" && state !== null;
}

/** The base kept in the given slot; the latest one is also held in memory, should the slot fail. */
export function syncBaseStore(slot: JsonSlot): SyncBaseStore {
  let latest: SyncBase | null | undefined;
  return {
    load(copy) {
      if (latest === undefined) {
        try {
          const stored = slot.load();
          latest = isSyncBase(stored) ? stored : null;
        } catch {
          latest = null;
        }
      }
      return latest?.copy === copy ? latest : null;
    },
    save(base) {
      latest = base;
      try {
        slot.save(base);
      } catch (error) {
        // Without a kept base the next start merges with none: nothing is lost, deletes may come back.
        console.warn("Kinloom: failed to keep the sync base", error);
      }
    },
  };
}

/** A slot under one key of local storage. */
export function localStorageSlot(storage: () => Pick<Storage, "getItem" | "setItem">, key: string): JsonSlot {
  return {
    load: () => {
      const text = storage().getItem(key);
      return text ? JSON.parse(text) : null;
    },
    save: (value) => storage().setItem(key, JSON.stringify(value)),
  };
}

/** A slot in memory that keeps the value's JSON text, as storage would; for tests. */
export function memorySlot(): JsonSlot {
  let text: string | null = null;
  return { load: () => (text === null ? null : JSON.parse(text)), save: (value) => (text = JSON.stringify(value)) };
}
