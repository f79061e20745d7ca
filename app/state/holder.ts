import { useLayoutEffect, useState } from "preact/hooks";
import type { StateStore } from "./store";
import type { Change, FamilyState } from "./types";

export type Update = (change: Change) => void;

/** Owns the one current document for the whole run and saves every new one at once. */
export interface DocumentHolder {
  readonly current: FamilyState;
  /** One and the same function for the whole run, so screens may keep it. */
  readonly update: Update;
  subscribe(listener: () => void): () => void;
}

export function createDocumentHolder(store: Pick<StateStore, "load" | "save">): DocumentHolder {
  let current = store.load();
  // Writes merged-in defaults (or a fresh document) back straight away.
  store.save(current);
  const listeners = new Set<() => void>();

  const update: Update = (change) => {
    // A function sees the latest document, including updates not yet drawn.
    const next = typeof change === "function" ? change(current) : change;
    if (next === current) return;
    current = next;
    store.save(next);
    for (const listener of [...listeners]) listener();
  };

  return {
    get current() {
      return current;
    },
    update,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The current document; the calling component redraws on every change. */
export function useDocument(holder: DocumentHolder): FamilyState {
  const [, setShown] = useState(holder.current);
  useLayoutEffect(() => {
    // Catches a change made between the first render and the subscription.
    setShown(holder.current);
    return holder.subscribe(() => setShown(holder.current));
  }, [holder]);
  return holder.current;
}
