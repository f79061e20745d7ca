import { defaultFamilyState } from "./defaults";
import { withDerivedValues } from "./derived";
import { isRecord, repairDocument } from "./repair";
import { FRESH_RECORDS } from "./shape";
import { type DocumentStorage, LOCAL_KEYS, UNREADABLE_KEY_PREFIX } from "./storage";
import type { FamilyState } from "./types";

export const STORAGE_KEY = LOCAL_KEYS.document;
export { UNREADABLE_KEY_PREFIX };

/**
 * Overlays a stored document on a fresh default: every stored top-level key wins (unknown ones
 * too), the records a fresh document holds are default-then-stored field by field, so that a
 * field added later gains its default, and lists are taken as stored. `filled` tells whether the
 * defaults added anything the stored document lacked.
 */
export function mergeStored(stored: unknown): { doc: FamilyState; filled: boolean } {
  if (!isRecord(stored)) throw new Error("stored document is not a JSON object");
  const defaults: Record<string, unknown> = defaultFamilyState();
  const merged: Record<string, unknown> = { ...defaults, ...stored };
  let filled = Object.keys(defaults).some((key) => !(key in stored));
  for (const key of FRESH_RECORDS) {
    const fresh = defaults[key] as Record<string, unknown>;
    const storedRecord = isRecord(stored[key]) ? stored[key] : {};
    filled ||= Object.keys(fresh).some((field) => !(field in storedRecord));
    merged[key] = { ...fresh, ...storedRecord };
  }
  return { doc: merged as unknown as FamilyState, filled };
}

export function mergeStoredDocument(stored: unknown): FamilyState {
  return mergeStored(stored).doc;
}

export interface ReadDocument {
  doc: FamilyState;
  /** The paths of what had to be set aside; empty when the document was sound. */
  setAside: string[];
  /** Reading changed the document: writing it back would not give the same text. */
  changed: boolean;
}

/**
 * A stored or imported document as the screens read it: its defaults merged in, what they cannot
 * read set aside, and its derived values right (a copy merged by an older version may carry a
 * stale one). Throws when the value is not a JSON object.
 */
export function readDocument(value: unknown): ReadDocument {
  const { doc: merged, filled } = mergeStored(value);
  const { doc: repaired, setAside } = repairDocument(merged as unknown as Record<string, unknown>);
  const doc = withDerivedValues(repaired as unknown as FamilyState);
  return { doc, setAside, changed: filled || setAside.length > 0 || doc !== (repaired as unknown) };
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
      const { doc, setAside, changed } = readDocument(loaded.value);
      if (setAside.length > 0) {
        console.warn("Kinloom: set aside what the screens cannot read", setAside.slice(0, 20));
        this.storage.keepUnreadable(text, this.clock());
      }
      performance.mark("kinloom:document-loaded");
      if (!changed && !loaded.moved) this.storedAsLoaded = doc;
      return doc;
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
