import { defaultFamilyState } from "./defaults";
import { withDerivedValues } from "./derived";
import { isRecord, repairDocument } from "./repair";
import { type DocumentStorage, LOCAL_KEYS, UNREADABLE_KEY_PREFIX } from "./storage";
import type { FamilyState } from "./types";

export const STORAGE_KEY = LOCAL_KEYS.document;
export { UNREADABLE_KEY_PREFIX };

/** The records that are merged one level deep, so that a field added later gains its default. */
const MERGED_RECORDS = ["finances", "education", "sharing", "settings"] as const;

/**
 * Overlays a stored document on a fresh default: every stored top-level key wins (unknown ones
 * too), the four records are default-then-stored field by field, and lists are taken as stored.
 * `filled` tells whether the defaults added anything the stored document lacked.
 */
export function mergeStored(stored: unknown): { doc: FamilyState; filled: boolean } {
  if (!isRecord(stored)) throw new Error("stored document is not a JSON object");
  const defaults = defaultFamilyState();
  const merged: Record<string, unknown> = { ...defaults, ...stored };
  let filled = Object.keys(defaults).some((key) => !(key in stored));
  for (const key of MERGED_RECORDS) {
    const storedRecord = isRecord(stored[key]) ? stored[key] : {};
    filled ||= Object.keys(defaults[key]).some((field) => !(field in storedRecord));
    merged[key] = { ...defaults[key], ...storedRecord };
  }
  return { doc: merged as unknown as FamilyState, filled };
}

export function mergeStoredDocument(stored: unknown): FamilyState {
  return mergeStored(stored).doc;
}

/**
 * Reads the document through the program's storage and writes each new one back. Neither
 * operation fails towards its caller: problems are logged, and a failed save is shown by the
 * storage's problem until a save succeeds.
 */
export class StateStore {
  // The loaded document while it is exactly what is stored: saving it would write the same text.
  private storedAsLoaded: FamilyState | null = null;

  constructor(
    private readonly storage: DocumentStorage,
    private readonly clock: () => Date = () => new Date(),
  ) {}

  load(): FamilyState {
    let text: string | null = null;
    try {
      const loaded = this.storage.loaded("document");
      text = loaded.text;
      if (!text) return defaultFamilyState();
      const { doc: merged, filled } = mergeStored(loaded.value);
      const { doc, setAside } = repairDocument(merged as unknown as Record<string, unknown>);
      if (setAside.length > 0) {
        console.warn("Kinloom: set aside what the screens cannot read", setAside.slice(0, 20));
        this.storage.keepUnreadable(text, this.clock());
      }
      // A copy merged by an older version may carry a stale derived value.
      const result = withDerivedValues(doc as unknown as FamilyState);
      performance.mark("kinloom:document-loaded");
      const asStored = !filled && setAside.length === 0 && !loaded.moved && result === (doc as unknown);
      if (asStored) this.storedAsLoaded = result;
      return result;
    } catch (error) {
      console.warn("Kinloom: failed to load state", error);
      if (text) this.storage.keepUnreadable(text, this.clock());
      return defaultFamilyState();
    }
  }

  save(doc: FamilyState): void {
    const unchanged = doc === this.storedAsLoaded;
    this.storedAsLoaded = null;
    if (unchanged) return;
    try {
      this.storage.save("document", doc);
    } catch (error) {
      console.warn("Kinloom: failed to save state", error);
    }
  }
}
