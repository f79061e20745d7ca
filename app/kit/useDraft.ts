import { useState } from "preact/hooks";

/**
 * The working copy a dialog edits: `change` merges some fields into it; `setDraft` takes a
 * function of the latest copy for edits that are more than a merge.
 */
export function useDraft<T extends object>(initial: T | (() => T)) {
  const [draft, setDraft] = useState<T>(initial);
  const change = (fields: Partial<T>) => setDraft((d) => ({ ...d, ...fields }));
  return [draft, change, setDraft] as const;
}
