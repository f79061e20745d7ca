import { jsonInBodies, yieldToEventLoop } from "./jsonParts";

/**
 * Where the program keeps its named JSON items. In the desktop window they are files in the
 * program's data folder, written by the host with no size limit; in a browser they stay in
 * local storage, as they always were.
 */

export type ItemName = "document" | "sync-base";

/** The local storage keys of the items; the document's key is the one every version has used. */
export const LOCAL_KEYS: Record<ItemName, string> = {
  document: "kinloom.v1",
  "sync-base": "kinloom.v1.sync-base",
};
export const UNREADABLE_KEY_PREFIX = `${LOCAL_KEYS.document}.unreadable.`;
/** Local storage's copy of the document as it stood before the last import (browsers only). */
export const BEFORE_IMPORT_KEY = `${LOCAL_KEYS.document}.before-import`;
/** What the web view's local storage holds at most, in characters, for all keys together. */
export const LOCAL_STORAGE_QUOTA = 5_242_880;

export interface LoadedItem {
  /** The stored text, or null when there is none. */
  text: string | null;
  /** The parsed text; undefined when it is not JSON. */
  value: unknown;
  /** The text came from an older place (local storage in the window) and belongs in the new one. */
  moved: boolean;
}

/** One item as a synchroniser keeps it: the value loaded at start, and a save that never throws. */
export interface KeptItem {
  load(): unknown | null;
  save(value: unknown): void;
}

export interface SnapshotInfo {
  id: string;
  bytes: number;
}

/** What kind of failure stopped a save, so that it can be told in plain words. */
export type SaveFailure = "disk-full" | "read-only" | "storage-full" | "failed";

export interface SaveProblem {
  failure: SaveFailure;
  /** What happened, in words a family understands. */
  reason: string;
  /** Where the family's data is kept, when the host said. */
  place: string | null;
  /** The system's own account, for those who want the details. */
  detail: string;
  advice: string;
  /** The window was asked to close and stayed open, since the latest change is not saved. */
  closeHeld: boolean;
}

const REASONS: Record<SaveFailure, string> = {
  "disk-full": "The disk is full",
  "read-only": "The folder cannot be written",
  "storage-full": "The browser's storage for this program is full",
  failed: "Saving failed",
};

/** A failed save as the storage reports it. */
export class SaveError extends Error {
  constructor(
    readonly failure: SaveFailure,
    readonly detail: string,
    readonly place: string | null = null,
  ) {
    super(`${REASONS[failure]}: ${detail}`);
  }
}

/** How long to wait before trying a failed save again: doubling from a second, at most half a minute. */
export function retryDelay(failures: number): number {
  return Math.min(30_000, 1000 * 2 ** Math.max(0, failures - 1));
}

export interface DocumentStorage {
  /** True in the desktop window, where the data folder keeps the items. */
  readonly inDataFolder: boolean;
  loaded(name: ItemName): LoadedItem;
  /**
   * Stores the value; in the window the write follows shortly, and a newer value replaces a waiting
   * one. A failed save of the document is shown through `problem`; other items' failures are only logged
   * (in a browser, thrown, for the synchroniser to log).
   */
  save(name: ItemName, value: unknown): void;
  item(name: ItemName): KeptItem;
  /** Keeps text that could not be used as a document, so the next save cannot destroy it. */
  keepUnreadable(text: string, at: Date): void;
  /** Resolves once every save issued so far is written (or has failed); a failed save is tried again now. */
  flush(): Promise<void>;
  /**
   * The window's close: writes what is waiting and says whether everything is saved. When it is not,
   * the problem says the close was held.
   */
  closing(): Promise<boolean>;
  /** The last save's failure, until a save succeeds. */
  readonly problem: SaveProblem | null;
  onProblem(listener: () => void): () => void;
  /** Snapshots kept of the document; the newest first. */
  snapshots(): Promise<SnapshotInfo[]>;
  readSnapshot(id: string): Promise<string>;
  /** Keeps the document as it is now, before an import replaces it. Rejects when it cannot. */
  keepBeforeImport(): Promise<void>;
}

type LocalArea = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function parsed(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function saveError(error: unknown): SaveError {
  if (error instanceof SaveError) return error;
  if (error instanceof DOMException && error.name === "QuotaExceededError") {
    return new SaveError("storage-full", error.message);
  }
  return new SaveError("failed", error instanceof Error ? error.message : String(error));
}

/** Failures by item, told to listeners as they come and go. */
class ProblemBoard {
  private readonly problems = new Map<ItemName, SaveError>();
  private readonly listeners = new Set<() => void>();
  private closeHeld = false;

  constructor(private readonly advice: (failure: SaveFailure) => string) {}

  get problem(): SaveProblem | null {
    const error = [...this.problems.values()][0];
    if (error === undefined) return null;
    const { failure, detail, place } = error;
    return {
      failure,
      reason: REASONS[failure],
      place,
      detail,
      advice: this.advice(failure),
      closeHeld: this.closeHeld,
    };
  }

  set(name: ItemName, error: SaveError | null): void {
    const before = this.problems.get(name) ?? null;
    if (error === null) this.problems.delete(name);
    else this.problems.set(name, error);
    if (this.problems.size === 0) this.closeHeld = false;
    if (before?.message !== error?.message) this.tell();
  }

  holdClose(): void {
    if (this.problems.size === 0 || this.closeHeld) return;
    this.closeHeld = true;
    this.tell();
  }

  private tell(): void {
    for (const listener of [...this.listeners]) listener();
  }

  listen(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

abstract class BaseStorage implements DocumentStorage {
  abstract readonly inDataFolder: boolean;
  protected abstract readonly board: ProblemBoard;
  abstract loaded(name: ItemName): LoadedItem;
  abstract save(name: ItemName, value: unknown): void;
  abstract keepUnreadable(text: string, at: Date): void;
  abstract flush(): Promise<void>;
  abstract snapshots(): Promise<SnapshotInfo[]>;
  abstract readSnapshot(id: string): Promise<string>;
  abstract keepBeforeImport(): Promise<void>;

  async closing(): Promise<boolean> {
    await this.flush();
    this.board.holdClose();
    return this.board.problem === null;
  }

  item(name: ItemName): KeptItem {
    return {
      load: () => {
        const { value } = this.loaded(name);
        return value === undefined ? null : value;
      },
      save: (value) => this.save(name, value),
    };
  }

  get problem(): SaveProblem | null {
    return this.board.problem;
  }

  onProblem(listener: () => void): () => void {
    return this.board.listen(listener);
  }
}

/** A browser outside the desktop host: local storage only, written at once as before. */
export class LocalDocumentStorage extends BaseStorage {
  readonly inDataFolder = false;
  protected readonly board = new ProblemBoard(
    () =>
      "Use “Export family data” to keep a copy of your changes, then delete old records, or use the desktop program, which has no such limit.",
  );
  // The document whose save failed, tried again at the next save or flush.
  private unsaved: { value: unknown } | null = null;

  constructor(private readonly area: () => LocalArea) {
    super();
  }

  loaded(name: ItemName): LoadedItem {
    const text = this.area().getItem(LOCAL_KEYS[name]);
    return { text, value: parsed(text), moved: false };
  }

  save(name: ItemName, value: unknown): void {
    try {
      this.area().setItem(LOCAL_KEYS[name], JSON.stringify(value));
      if (name === "document") this.unsaved = null;
      this.board.set(name, null);
    } catch (error) {
      // The synchroniser keeps its base in memory too and says so itself.
      if (name !== "document") throw error;
      console.warn("Kinloom: failed to save state", error);
      this.unsaved = { value };
      this.board.set(name, saveError(error));
    }
  }

  keepUnreadable(text: string, at: Date): void {
    try {
      this.area().setItem(UNREADABLE_KEY_PREFIX + at.toISOString(), text);
    } catch (error) {
      console.warn("Kinloom: failed to keep unreadable state aside", error);
    }
  }

  async flush(): Promise<void> {
    if (this.unsaved) this.save("document", this.unsaved.value);
  }

  async snapshots(): Promise<SnapshotInfo[]> {
    const kept = this.area().getItem(BEFORE_IMPORT_KEY);
    return kept === null ? [] : [{ id: "before-import", bytes: kept.length }];
  }

  async readSnapshot(id: string): Promise<string> {
    const kept = id === "before-import" ? this.area().getItem(BEFORE_IMPORT_KEY) : null;
    if (kept === null) throw new Error("This snapshot is no longer kept.");
    return kept;
  }

  async keepBeforeImport(): Promise<void> {
    const current = this.area().getItem(LOCAL_KEYS.document);
    if (current === null) return;
    try {
      this.area().setItem(BEFORE_IMPORT_KEY, current);
    } catch (error) {
      throw new Error(`${REASONS[saveError(error).failure]}, so no copy of your current data could be kept.`);
    }
  }
}

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

const STORE = "/store/";
// The host answers /store/ only to fetches that carry this header, which navigations cannot.
const STORE_HEADERS = { "Kinloom-Store": "1" };

/** The text that UTF-8 bodies hold, one after another. */
function utf8Text(bodies: readonly Uint8Array[]): string {
  const decoder = new TextDecoder();
  let text = "";
  for (const [index, body] of bodies.entries()) text += decoder.decode(body, { stream: index < bodies.length - 1 });
  return text;
}

async function answerText(response: Response): Promise<string> {
  const text = await response.text();
  if (!response.ok) throw new Error(text || `The program answered ${response.status}`);
  return text;
}

/** The host's answer to a failed write: what kind of failure, and where the data folder is. */
async function writeAnswer(response: Response): Promise<void> {
  const text = await response.text();
  if (response.ok) return;
  let told: unknown;
  try {
    told = JSON.parse(text);
  } catch {
    throw new SaveError("failed", text || `The program answered ${response.status}`);
  }
  const { failure, folder, detail } = (told ?? {}) as Record<string, unknown>;
  const kind: SaveFailure = failure === "disk-full" || failure === "read-only" ? failure : "failed";
  throw new SaveError(kind, typeof detail === "string" ? detail : text, typeof folder === "string" ? folder : null);
}

/** Waits for the next frame to be drawn, or a moment when frames are not drawn (a hidden window). */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() => {
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}

const FOLDER_ADVICE: Record<SaveFailure, string> = {
  "disk-full": "Free some space on the disk.",
  "read-only": "Check that you may write to this folder.",
  "storage-full": "Free some space on the disk.",
  failed: "Check the disk and the data folder.",
};

/** The desktop window: files in the data folder, written by the host off the input path. */
export class DataFolderStorage extends BaseStorage {
  readonly inDataFolder = true;
  protected readonly board = new ProblemBoard(
    (failure) =>
      `${FOLDER_ADVICE[failure]} Kinloom keeps trying, and this notice goes once your changes are saved. Until then keep this window open, or save a copy elsewhere.`,
  );
  private readonly pending = new Map<ItemName, { value: unknown }>();
  private running: Promise<void> | null = null;
  // A failed document write is tried again after a pause that grows with each failure.
  private retry: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;

  private constructor(
    private readonly fetch: Fetch,
    private readonly area: () => LocalArea,
    private readonly items: Record<ItemName, LoadedItem>,
    private readonly delay: (failures: number) => number,
  ) {
    super();
  }

  /** Reads every item at start, falling back to local storage for what the folder does not hold yet. */
  static async open(
    fetch: Fetch,
    area: () => LocalArea,
    delay: (failures: number) => number = retryDelay,
  ): Promise<DataFolderStorage> {
    const read = async (name: ItemName): Promise<LoadedItem> => {
      const response = await fetch(STORE + name, { headers: STORE_HEADERS });
      if (response.status === 404) {
        const text = area().getItem(LOCAL_KEYS[name]);
        return { text, value: parsed(text), moved: text !== null };
      }
      const text = await answerText(response);
      return { text, value: parsed(text), moved: false };
    };
    const started = performance.now();
    const [document, syncBase] = await Promise.all([read("document"), read("sync-base")]);
    performance.measure("kinloom:read", { start: started, end: performance.now() });
    return new DataFolderStorage(fetch, area, { document, "sync-base": syncBase }, delay);
  }

  loaded(name: ItemName): LoadedItem {
    return this.items[name];
  }

  save(name: ItemName, value: unknown): void {
    this.pending.set(name, { value });
    this.running ??= this.writeAll();
  }

  async flush(): Promise<void> {
    // Waiting for a retry: the close, an import or the user's "Try again" tries at once.
    if (this.retry !== null) this.running ??= this.writeAll();
    await this.running;
  }

  private async writeAll(): Promise<void> {
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    // A burst of changes is written once, after the change is on screen.
    await afterNextPaint();
    for (;;) {
      const next = this.pending.entries().next();
      if (next.done) break;
      const [name, { value }] = next.value;
      this.pending.delete(name);
      if (await this.write(name, value)) continue;
      // Kept until a write succeeds, unless a newer document is already waiting.
      if (!this.pending.has(name)) this.pending.set(name, { value });
      this.failures++;
      this.retry = setTimeout(() => {
        this.running ??= this.writeAll();
      }, this.delay(this.failures));
      break;
    }
    this.running = null;
  }

  /** Writes one item; false when the document could not be written. */
  private async write(name: ItemName, value: unknown): Promise<boolean> {
    // Marks for the benchmarks: a save from its first slice to the host's answer.
    const started = performance.now();
    try {
      const { bodies, length } = await jsonInBodies(value);
      let longestSend = 0;
      for (const [index, body] of bodies.entries()) {
        const sending = performance.now();
        // Numbered parts, since the hand-over of one large body would block the page.
        const answer = this.fetch(`${STORE}${name}?part=${index}&parts=${bodies.length}`, {
          method: "PUT",
          headers: { ...STORE_HEADERS, "content-type": "application/json" },
          body,
        });
        longestSend = Math.max(longestSend, performance.now() - sending);
        await writeAnswer(await answer);
      }
      performance.measure(`kinloom:send:${name}`, { start: started, duration: longestSend });
      performance.measure(`kinloom:save:${name}`, { start: started, end: performance.now() });
      if (name === "document") this.failures = 0;
      this.board.set(name, null);
      if (name === "document") await this.mirror(bodies, length);
      return true;
    } catch (error) {
      if (name !== "document") {
        // Without its base the synchroniser merges with none at the next start; nothing is lost.
        console.warn("Kinloom: failed to keep the sync base", error);
        return true;
      }
      console.warn("Kinloom: failed to save state", error);
      this.board.set(name, saveError(error));
      return false;
    }
  }

  /** While the document fits local storage, "kinloom.v1" holds it too; past that it is dropped, never stale. */
  private async mirror(bodies: readonly Uint8Array[], length: number): Promise<void> {
    await yieldToEventLoop();
    const key = LOCAL_KEYS.document;
    const started = performance.now();
    try {
      if (length + key.length > LOCAL_STORAGE_QUOTA) this.area().removeItem(key);
      else this.area().setItem(key, utf8Text(bodies));
    } catch {
      this.area().removeItem(key);
    }
    performance.measure("kinloom:mirror", { start: started, end: performance.now() });
  }

  keepUnreadable(text: string, at: Date): void {
    // The host names the file by its own clock; the local copy carries the usual key where it fits.
    void this.fetch(`${STORE}unreadable`, { method: "PUT", headers: STORE_HEADERS, body: text })
      .then(answerText)
      .catch((error: unknown) => console.warn("Kinloom: failed to keep unreadable state aside", error));
    if (text.length < LOCAL_STORAGE_QUOTA / 2) {
      try {
        this.area().setItem(UNREADABLE_KEY_PREFIX + at.toISOString(), text);
      } catch {
        // The data folder has it.
      }
    }
  }

  async snapshots(): Promise<SnapshotInfo[]> {
    const text = await answerText(await this.fetch(`${STORE}snapshots`, { headers: STORE_HEADERS }));
    return JSON.parse(text) as SnapshotInfo[];
  }

  async readSnapshot(id: string): Promise<string> {
    const response = await this.fetch(`${STORE}snapshots/${encodeURIComponent(id)}`, { headers: STORE_HEADERS });
    if (response.status === 404) throw new Error("This snapshot is no longer kept.");
    return answerText(response);
  }

  async keepBeforeImport(): Promise<void> {
    // The snapshot is taken of the file, so every change made so far must be in it.
    await this.flush();
    if (this.problem) throw new Error(`${this.problem.reason}, so no copy of your current data could be kept.`);
    const response = await this.fetch(`${STORE}snapshots`, { method: "POST", headers: STORE_HEADERS });
    await answerText(response);
  }
}

/** Reads of the data folder that index.html starts in the window, by path, while this script loads. */
export type EarlyReads = Partial<Record<string, Promise<Response>>>;

declare global {
  interface Window {
    kinloomEarlyReads?: EarlyReads;
  }
}

/** A fetch that answers the first plain read of each early path with the read already under way. */
export function withEarlyReads(fetch: Fetch, early: EarlyReads): Fetch {
  return (input, init) => {
    const started = init?.method === undefined ? early[input] : undefined;
    if (started === undefined) return fetch(input, init);
    delete early[input];
    return started;
  };
}

/** The storage for this page: the data folder inside the desktop window, local storage elsewhere. */
export async function openDocumentStorage(): Promise<DocumentStorage> {
  const area = () => window.localStorage;
  if (location.protocol !== "kinloom:") return new LocalDocumentStorage(area);
  const early = window.kinloomEarlyReads ?? {};
  window.kinloomEarlyReads = undefined;
  return DataFolderStorage.open(
    withEarlyReads((input, init) => fetch(input, init), early),
    area,
  );
}
