// Bundled for the browser and injected into a page, so that the program's own store code runs
// against the browser's real local storage and the clock is read inside the page.
import { LocalDocumentStorage } from "../app/state/storage";
import { mergeStoredDocument, STORAGE_KEY, StateStore } from "../app/state/store";
import type { FamilyState } from "../app/state/types";

export interface LoadRuns {
  durations: number[];
  /** Of the last document loaded: shows it was the stored one, not a fresh default. */
  transactions: number;
}

export interface SaveRuns {
  durations: number[];
  /** Saves that logged a failure instead of writing. */
  failures: number;
  /** What the store logged for the first failed save: its message and the error it passed. */
  firstFailure: { message: string; error: string } | null;
  /** Length of the stored text after the last save, or null when nothing is stored. */
  storedLength: number | null;
}

export interface StoreBench {
  /** Writes the text under the store's key; gives the error's name and message when refused. */
  seed(text: string): string | null;
  /** The longest value of repeated `unit` that local storage accepts under the store's key. */
  largestValue(unit: string): number;
  /** Keeps the text and its parsed document in the page for the measurements below. */
  prepare(text: string): void;
  measureLoad(runs: number): LoadRuns;
  /** Parse and merge of the prepared text alone, for a document local storage cannot hold. */
  measureParse(runs: number): number[];
  /** `JSON.stringify` alone of the documents `measureSave` writes: the part of a save before storage. */
  measureStringify(runs: number): number[];
  /** Saves one edit after another, with `pauseMs` of idle time before each. */
  measureSave(runs: number, pauseMs: number): Promise<SaveRuns>;
}

declare global {
  interface Window {
    kinloomStoreBench?: StoreBench;
  }
}

const store = new StateStore(new LocalDocumentStorage(() => window.localStorage));
let preparedText = "";
let preparedDoc: FamilyState | null = null;

function errorText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/**
 * New documents that share all but one record with the prepared one, as edits do; saving the
 * very same text again could let the browser skip work.
 */
function editsOfPrepared(runs: number): FamilyState[] {
  const doc = preparedDoc;
  if (!doc) throw new Error("prepare a document first");
  return Array.from({ length: runs }, (_, run) => ({
    ...doc,
    finances: { ...doc.finances, monthlyIncome: doc.finances.monthlyIncome + run + 1 },
  }));
}

function time(runs: number, operation: (run: number) => void): number[] {
  const durations: number[] = [];
  for (let run = 0; run < runs; run++) {
    const start = performance.now();
    operation(run);
    durations.push(performance.now() - start);
  }
  return durations;
}

window.kinloomStoreBench = {
  seed(text) {
    localStorage.clear();
    try {
      localStorage.setItem(STORAGE_KEY, text);
      return null;
    } catch (error) {
      return errorText(error);
    }
  },

  largestValue(unit) {
    localStorage.clear();
    // Far above any quota a browser is known to grant one origin.
    let fits = 0;
    let refused = 16 * 1024 * 1024;
    while (refused - fits > 1) {
      const middle = Math.floor((fits + refused) / 2);
      try {
        localStorage.setItem(STORAGE_KEY, unit.repeat(middle));
        fits = middle;
      } catch {
        refused = middle;
      }
    }
    localStorage.clear();
    return fits;
  },

  prepare(text) {
    preparedText = text;
    preparedDoc = JSON.parse(text) as FamilyState;
  },

  measureLoad(runs) {
    let transactions = 0;
    const durations = time(runs, () => {
      transactions = store.load().finances.transactions.length;
    });
    return { durations, transactions };
  },

  measureParse(runs) {
    return time(runs, () => mergeStoredDocument(JSON.parse(preparedText)));
  },

  measureStringify(runs) {
    const edits = editsOfPrepared(runs);
    return time(runs, (run) => JSON.stringify(edits[run]));
  },

  async measureSave(runs, pauseMs) {
    const edits = editsOfPrepared(runs);
    let failures = 0;
    let firstFailure: SaveRuns["firstFailure"] = null;
    // The store reports a failed save only through the console.
    const warn = console.warn;
    console.warn = (message: unknown, error: unknown) => {
      failures++;
      firstFailure ??= { message: String(message), error: errorText(error) };
    };
    try {
      const durations: number[] = [];
      for (const edit of edits) {
        if (pauseMs > 0) await new Promise((resolve) => setTimeout(resolve, pauseMs));
        const start = performance.now();
        store.save(edit);
        durations.push(performance.now() - start);
      }
      return { durations, failures, firstFailure, storedLength: localStorage.getItem(STORAGE_KEY)?.length ?? null };
    } finally {
      console.warn = warn;
    }
  },
};
