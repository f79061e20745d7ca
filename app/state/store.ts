import { defaultFamilyState } from "./defaults";
import type { FamilyState } from "./types";

export const STORAGE_KEY = "kinloom.v1";
/** Unreadable stored text is copied to this prefix plus an ISO time before the default replaces it. */
export const UNREADABLE_KEY_PREFIX = `${STORAGE_KEY}.unreadable.`;

type StorageArea = Pick<Storage, "getItem" | "setItem">;

/** The records that are merged one level deep, so that a field added later gains its default. */
const MERGED_RECORDS = ["finances", "education", "sharing", "settings"] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Overlays a stored document on a fresh default: every stored top-level key wins (unknown ones
 * too), the four records are default-then-stored field by field, and lists are taken as stored.
 */
export function mergeStoredDocument(stored: unknown): FamilyState {
  if (!isRecord(stored)) throw new Error("stored document is not a JSON object");
  const defaults = defaultFamilyState();
  const merged: Record<string, unknown> = { ...defaults, ...stored };
  for (const key of MERGED_RECORDS) {
    const storedRecord = stored[key];
    merged[key] = { ...defaults[key], ...(isRecord(storedRecord) ? storedRecord : {}) };
  }
  // The document is otherwise taken as stored; records are not checked one by one.
  return merged as unknown as FamilyState;
}

/**
 * Reads and writes the whole document under one local storage key. Neither operation fails
 * towards its caller: problems are logged and the program carries on.
 */
export class StateStore {
  constructor(
    private readonly storage: () => StorageArea,
    private readonly clock: () => Date = () => new Date(),
  ) {}

  load(): FamilyState {
    let text: string | null = null;
    try {
      text = this.storage().getItem(STORAGE_KEY);
      if (!text) return defaultFamilyState();
      return mergeStoredDocument(JSON.parse(text));
    } catch (error) {
      console.warn("Kinloom: failed to load state", error);
      if (text) this.keepAside(text);
      return defaultFamilyState();
    }
  }

  save(doc: FamilyState): void {
    try {
      this.storage().setItem(STORAGE_KEY, JSON.stringify(doc));
    } catch (error) {
      console.warn("Kinloom: failed to save state", error);
    }
  }

  // The first save after a failed load would overwrite whatever was there; keep it for rescue.
  private keepAside(text: string): void {
    try {
      this.storage().setItem(UNREADABLE_KEY_PREFIX + this.clock().toISOString(), text);
    } catch (error) {
      console.warn("Kinloom: failed to keep unreadable state aside", error);
    }
  }
}
