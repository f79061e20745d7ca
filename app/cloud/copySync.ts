import { isUntouched } from "../state/defaults";
import type { DocumentHolder } from "../state/holder";
import { sameContent } from "../state/jsonEqual";
import { withLocalSharing } from "../state/sharing";
import type { FamilyState } from "../state/types";
import type { CopyCloud, StoredCopy } from "./cloudStore";
import { mergeDocuments } from "./merge";
import { RequestLoop } from "./requestLoop";
import type { SyncBase, SyncBaseStore } from "./syncBase";
import type { Clock, TimerHandle } from "./types";

/** A run of edits goes out as one push once the document has been still for this long. */
export const PUSH_DELAY_MS = 600;

export type FirstPull = "not-made" | "under-way" | "applied" | "failed";

export interface CopySyncOptions {
  /**
   * How often, when nothing else happens, to ask the cloud whether its copy moved on: a live
   * delivery can be lost without the channel noticing. Only the version travels.
   */
  recheckMs?: number;
  /** The stored copy followed: "household:<id>" or "backup:<user id>". */
  copy: string;
  cloud: CopyCloud;
  clock: Clock;
  holder: Pick<DocumentHolder, "current" | "update">;
  bases: SyncBaseStore;
  /**
   * With no base, the first pull of a copy that exists either adopts it whole (joining a household
   * shows the household's data) or merges it in, keeping every record of both.
   */
  withoutBase: "adopt" | "merge";
  /** Told after every change of the status below. */
  onChange(): void;
  /** After the first pull has been applied: the document now mirrors this copy. */
  onFirstPull?(): void;
}

/**
 * Keeps the document and one stored copy in step: a first pull, then pushes after each quiet spell,
 * each made onto the version it was merged with. A refused push, a copy that arrives from elsewhere
 * and a channel that joins again all lead to a pull and a three-way merge with the base (the last
 * copy both sides agreed on), so that no edit on either side is lost. Failures are retried with
 * back-off; until a try succeeds, edits stay in the local document. One request at a time.
 */
export class CopySync {
  firstPull: FirstPull = "not-made";
  /** A push is under way. */
  pushing = false;

  private base: SyncBase | null;
  /** A document sent in a push whose answer never came: it may be in the cloud, or not. */
  private unanswered: FamilyState | null = null;
  private readonly loop: RequestLoop;
  private wantPull = true;
  private wantPush = false;
  private wantCheck = false;
  /** The newest copy received while a request was under way. */
  private incoming: StoredCopy | null = null;
  private pushTimer: TimerHandle | null = null;

  constructor(private readonly options: CopySyncOptions) {
    this.base = options.bases.load(options.copy);
    const { clock, recheckMs, onChange } = options;
    this.loop = new RequestLoop({
      clock,
      step: () => this.step(),
      // Whatever failed, the next try starts from the cloud's copy: pull, merge, push.
      failed: () => {
        this.wantPull = true;
        this.wantPush = true;
        this.pushing = false;
        if (this.firstPull !== "applied") this.firstPull = "failed";
      },
      ...(recheckMs !== undefined && { recheck: { everyMs: recheckMs, ask: () => (this.wantCheck = true) } }),
      onChange,
    });
  }

  /** The last pull or push failed; another try is scheduled. */
  get failing(): boolean {
    return this.loop.failing;
  }

  /** Makes the first pull. */
  start(): void {
    this.loop.run();
  }

  stop(): void {
    this.loop.stop();
    if (this.pushTimer !== null) this.options.clock.clearTimeout(this.pushTimer);
    this.pushTimer = null;
  }

  private get stopped(): boolean {
    return this.loop.stopped;
  }

  /** The document changed here: push once it has been still for the push delay. */
  localChanged(): void {
    if (this.stopped || this.firstPull !== "applied") return;
    if (this.pushTimer !== null) this.options.clock.clearTimeout(this.pushTimer);
    this.pushTimer = this.options.clock.setTimeout(() => {
      this.pushTimer = null;
      this.wantPush = true;
      this.loop.run();
    }, PUSH_DELAY_MS);
  }

  /** A copy written elsewhere; null when it came without its content. */
  received(copy: StoredCopy | null): void {
    if (this.stopped) return;
    if (!copy) this.wantPull = true;
    else if (!this.incoming || copy.version > this.incoming.version) this.incoming = copy;
    this.loop.run();
  }

  /** The live channel joined (again): whatever was written meanwhile is pulled. */
  rejoined(): void {
    if (this.stopped) return;
    this.wantPull = true;
    // The service answers again: no need to wait out a back-off.
    this.loop.retryNow();
    this.loop.run();
  }

  /** Tries a failed request again now instead of at the end of its back-off (the network is back). */
  retryNow(): void {
    this.loop.retryNow();
  }

  /** Takes the next step; false when there is nothing left to do. */
  private async step(): Promise<boolean> {
    if (this.wantPull) {
      this.wantPull = false;
      if (this.firstPull !== "applied") this.show({ firstPull: "under-way" });
      const copy = await this.options.cloud.pull();
      if (!this.stopped) this.integrate(copy);
    } else if (this.incoming) {
      const copy = this.incoming;
      this.incoming = null;
      this.integrate(copy);
    } else if (this.wantPush) {
      this.wantPush = false;
      await this.push();
    } else if (this.wantCheck) {
      this.wantCheck = false;
      const version = await this.options.cloud.version();
      if (version !== (this.base?.version ?? null)) this.wantPull = true;
    } else return false;
    return true;
  }

  /** Takes in the cloud's copy: merged with the local document over the base. */
  private integrate(copy: StoredCopy | null): void {
    const { holder } = this.options;
    const wasFirst = this.firstPull !== "applied";
    if (!copy) {
      // No stored copy yet: this device's document becomes the first one.
      this.base = null;
    } else if (!this.base || copy.version > this.base.version) {
      // An older copy, or the echo of this device's own push, holds nothing new.
      const local = holder.current;
      const next = this.merged(local, copy.state, wasFirst);
      this.unanswered = null;
      this.keepBase(copy.version, copy.state);
      if (!sameContent(next, local)) holder.update(next);
    }
    // Whatever the copy held, edits made here that the cloud lacks go out now.
    this.wantPush = true;
    if (wasFirst) {
      this.show({ firstPull: "applied" });
      this.options.onFirstPull?.();
    }
  }

  private merged(local: FamilyState, remote: FamilyState, first: boolean): FamilyState {
    if (this.base) return mergeDocuments(this.base.state, local, remote, this.unanswered);
    if ((first && this.options.withoutBase === "adopt") || isUntouched(local)) return withLocalSharing(remote, local);
    return mergeDocuments(null, local, remote);
  }

  private async push(): Promise<void> {
    const doc = this.options.holder.current;
    if (this.base && sameContent(doc, this.base.state)) return;
    this.show({ pushing: true });
    this.unanswered = doc;
    const outcome = await this.options.cloud.push(doc, this.base?.version ?? null);
    this.unanswered = null;
    if (this.stopped) return;
    this.pushing = false;
    if (outcome === "conflict") {
      // Another write landed first: merge with it, then write the merge.
      this.wantPull = true;
      this.wantPush = true;
    } else {
      this.keepBase(outcome.written, doc);
    }
    this.options.onChange();
  }

  private keepBase(version: number, state: FamilyState): void {
    this.base = { copy: this.options.copy, version, state };
    this.options.bases.save(this.base);
  }

  private show(change: Partial<Pick<CopySync, "firstPull" | "pushing">>): void {
    Object.assign(this, change);
    this.options.onChange();
  }
}
