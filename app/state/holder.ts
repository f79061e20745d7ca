import { useLayoutEffect, useState } from "preact/hooks";
import { withDerivedValues } from "./derived";
import type { StateStore } from "./store";
import type { Change, FamilyState } from "./types";

export type Update = (change: Change) => void;

/** Given the document before and after a change, the document to keep instead of `after`. */
export type Recorder = (before: FamilyState, after: FamilyState) => FamilyState;

/** Runs a save at some later moment of its choosing; saves asked for meanwhile are one. */
export type SaveScheduler = (save: () => void) => void;

/** Saves as soon as asked: for tests and simulations that follow every write. */
export const saveAtOnce: SaveScheduler = (save) => save();

/**
 * Saves once the next frame is drawn, so writing the document never delays showing a change; a
 * moment later when frames are not drawn (a hidden window).
 */
export const saveAfterPaint: SaveScheduler = (save) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    save();
  };
  const timer = setTimeout(once, 100);
  if (typeof requestAnimationFrame !== "function") return;
  requestAnimationFrame(() => {
    clearTimeout(timer);
    setTimeout(once, 0);
  });
};

/** Owns the one current document for the whole run and saves each new one soon after it is set. */
export interface DocumentHolder {
  /** Always the latest document, saved or not. */
  readonly current: FamilyState;
  /** One and the same function for the whole run, so screens may keep it. */
  readonly update: Update;
  subscribe(listener: () => void): () => void;
  /**
   * Lets `recorder` see each change as it is made and add to it, so that what it records is saved
   * in the same write as the change itself; returns the operation that ends it.
   */
  intercept(recorder: Recorder): () => void;
  /** Saves a change still waiting for its moment now; for the window's close and the page's end. */
  flush(): void;
}

export function createDocumentHolder(
  store: Pick<StateStore, "load" | "save">,
  schedule: SaveScheduler = saveAfterPaint,
): DocumentHolder {
  let current = store.load();
  let waiting = false;
  const listeners = new Set<() => void>();
  const recorders = new Set<Recorder>();

  const flush = () => {
    if (!waiting) return;
    waiting = false;
    store.save(current);
  };
  const saveSoon = () => {
    if (waiting) return;
    waiting = true;
    schedule(flush);
  };

  // Merged-in defaults (or a fresh document) are written once the first screen is up; the store
  // skips the write when the document is exactly what it read.
  saveSoon();

  const update: Update = (change) => {
    // A function sees the latest document, including updates not yet drawn or saved. Whatever made
    // the change (a merge of two devices' edits too), derived values come out right.
    let next = withDerivedValues(typeof change === "function" ? change(current) : change);
    if (next === current) return;
    for (const recorder of recorders) next = recorder(current, next);
    current = next;
    saveSoon();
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
    intercept(recorder) {
      recorders.add(recorder);
      return () => recorders.delete(recorder);
    },
    flush,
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
