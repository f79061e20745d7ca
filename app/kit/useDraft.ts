import { useState } from "preact/hooks";

/** The working copy a dialog edits, and the two ways to change it. */
export interface Draft<T> {
  readonly value: T;
  /** Merges some fields into the copy. */
  change(fields: Partial<T>): void;
  /** For edits that are more than a merge: a function of the latest copy. */
  edit(next: (copy: T) => T): void;
}

export function useDraft<T extends object>(initial: T | (() => T)): Draft<T> {
  const [value, setValue] = useState<T>(initial);
  return {
    value,
    change: (fields) => setValue((copy) => ({ ...copy, ...fields })),
    edit: setValue,
  };
}
