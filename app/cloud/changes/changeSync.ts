import type { DocumentHolder } from "../../state/holder";
import type { FamilyState } from "../../state/types";
import { RequestLoop } from "../requestLoop";
import type { Clock, TimerHandle } from "../types";
import { applyEffect, type Path } from "./change";
import type { ChangeCloud, ChangeRow, Refusal } from "./changeCloud";
import { observe } from "./clock";
import {
  applyRemote,
  type LinkState,
  linkOf,
  newLink,
  pendingChanges,
  startSending,
  withDeviceOwn,
  withLink,
  withoutLink,
  withPending,
} from "./link";

/** Edits made within this long of each other go out together. */
export const SEND_DELAY_MS = 40;

/** An edit made here that a later edit from another device replaced. */
export interface ReplacedEdit {
  path: Path;
}

export interface ChangeSyncOptions {
  household: string;
  cloud: ChangeCloud;
  clock: Clock;
  holder: Pick<DocumentHolder, "current" | "update">;
  newId(): string;
  /** How often, when nothing else happens, to ask for rows a live delivery may have lost. */
  recheckMs?: number;
  onChange(): void;
  /** After the first pull: the document now mirrors the household's copy. */
  onFirstPull?(): void;
  onReplaced(edit: ReplacedEdit): void;
}

/**
 * Keeps the document and a household's copy in step, change by change. Each edit made here is
 * recorded in the link (see recordEdits) and sent through the cloud's function, which applies it
 * to the stored copy by the household's clash rule; every version of the copy comes back as a
 * small row of effects, applied here in order. The whole copy is pulled only to join, after rows
 * this device missed and the cloud no longer keeps, or after an older app wrote the copy whole.
 * One request at a time; failures are retried with back-off, and nothing made here is dropped
 * until the cloud has it.
 */
export class ChangeSync {
  /** The document mirrors the copy (a first pull was applied now or on an earlier run). */
  mirrored: boolean;

  private readonly loop: RequestLoop;
  private wantPull: boolean;
  private wantRows: boolean;
  private sendDue = false;
  /** Rows received live, by version, waiting for their turn. */
  private readonly incoming = new Map<number, ChangeRow>();
  private sendTimer: TimerHandle | null = null;

  constructor(private readonly options: ChangeSyncOptions) {
    const link = this.link;
    this.mirrored = link !== null && link.version > 0;
    this.wantPull = !this.mirrored;
    this.wantRows = this.mirrored;
    this.sendDue = link !== null && (link.sending !== null || link.outbox.length > 0);
    const { clock, recheckMs, onChange } = options;
    this.loop = new RequestLoop({
      clock,
      step: () => this.step(),
      // Whatever failed, the next try first catches up with the cloud, then sends.
      failed: () => {
        this.wantRows = this.mirrored;
        this.wantPull = !this.mirrored;
      },
      ...(recheckMs !== undefined && { recheck: { everyMs: recheckMs, ask: () => (this.wantRows = true) } }),
      onChange,
    });
  }

  /** The last request failed; another try is scheduled. */
  get failing(): boolean {
    return this.loop.failing;
  }

  /** Changes made here that the cloud does not hold yet. */
  get unsent(): boolean {
    const link = this.link;
    return link !== null && (link.sending !== null || link.outbox.length > 0);
  }

  start(): void {
    this.loop.run();
  }

  stop(): void {
    this.loop.stop();
    if (this.sendTimer !== null) this.options.clock.clearTimeout(this.sendTimer);
    this.sendTimer = null;
  }

  private get stopped(): boolean {
    return this.loop.stopped;
  }

  /** A row received live. */
  received(row: ChangeRow): void {
    if (this.stopped) return;
    this.incoming.set(row.version, row);
    this.loop.run();
  }

  /** The live channel joined (again), or delivered a row without its content: fetch what was missed. */
  rejoined(): void {
    if (this.stopped) return;
    this.wantRows = true;
    this.loop.retryNow();
    this.loop.run();
  }

  retryNow(): void {
    this.loop.retryNow();
  }

  private get link(): LinkState | null {
    return linkOf(this.options.holder.current, this.options.household);
  }

  /** The document changed here: edits recorded in the link go out after a short still spell. */
  localChanged(): void {
    if (this.stopped || !this.mirrored || !this.unsent) return;
    this.scheduleSend();
  }

  private scheduleSend(): void {
    if (this.sendTimer !== null) this.options.clock.clearTimeout(this.sendTimer);
    this.sendTimer = this.options.clock.setTimeout(() => {
      this.sendTimer = null;
      this.sendDue = true;
      this.loop.run();
    }, SEND_DELAY_MS);
    this.options.onChange();
  }

  /** Takes the next step; false when there is nothing left to do. */
  private async step(): Promise<boolean> {
    const { cloud } = this.options;
    if (this.wantPull) {
      this.wantPull = false;
      await this.pullWhole();
      return true;
    }
    if (this.wantRows) {
      this.wantRows = false;
      const link = this.link;
      if (!link) return true;
      const rows = await cloud.rowsAfter(link.version);
      if (this.stopped) return false;
      for (const row of rows) this.incoming.set(row.version, row);
      // The rows right after ours are no longer kept: only the whole copy can bring us up to date.
      const oldest = rows[0]?.version;
      if (oldest !== undefined && oldest > link.version + 1) this.wantPull = true;
      return true;
    }
    const link = this.link;
    if (!link) return false;
    for (const version of this.incoming.keys()) if (version <= link.version) this.incoming.delete(version);
    const next = this.incoming.get(link.version + 1);
    if (next) {
      this.incoming.delete(next.version);
      this.applyRow(link, next);
      return true;
    }
    if (this.incoming.size > 0) {
      // A gap: some row never arrived live.
      this.incoming.clear();
      this.wantRows = true;
      return true;
    }
    if (link.sending || (this.sendDue && link.outbox.length > 0)) {
      await this.send(link);
      return true;
    }
    this.sendDue = false;
    return false;
  }

  private async pullWhole(): Promise<void> {
    const { cloud, holder, household } = this.options;
    const copy = await cloud.whole.pull();
    if (this.stopped) return;
    const link = this.link ?? newLink(household, this.options.newId());
    if (!copy) {
      // No copy yet: this device's document becomes the first one, its changes included.
      const outcome = await cloud.whole.push(withoutLink(holder.current), null);
      if (this.stopped) return;
      if (outcome === "conflict") {
        this.wantPull = true;
        return;
      }
      this.commit((doc) =>
        withLink(doc, { ...this.linkIn(doc, link), version: outcome.written, outbox: [], sending: null }),
      );
    } else {
      this.incoming.clear();
      this.commit((doc) => {
        const mine = this.linkIn(doc, link);
        const pulled = withPending(withDeviceOwn(copy.state, doc), pendingChanges(mine));
        return withLink(pulled, { ...mine, version: copy.version });
      });
    }
    if (!this.mirrored) {
      this.mirrored = true;
      this.options.onFirstPull?.();
    }
    this.sendDue = true;
    this.options.onChange();
  }

  private applyRow(link: LinkState, row: ChangeRow): void {
    if (row.whole) {
      this.wantPull = true;
      return;
    }
    this.commit((doc) => {
      const mine = this.linkIn(doc, link);
      let clock = mine.clock;
      for (const effect of row.changes) if (effect.at) clock = observe(clock, effect.at);
      let next = applyRemote(doc, row.changes, pendingChanges(mine));
      const due = mine.refused?.version === row.version;
      if (due) next = applyRefusals(next, mine.refused?.changes ?? []);
      const refused = due ? null : mine.refused;
      return withLink(next, { ...mine, clock, version: row.version, refused });
    });
    for (const effect of row.changes) {
      if (effect.replaced?.device === link.device) this.options.onReplaced({ path: effect.path });
    }
    if (link.refused?.version === row.version) {
      for (const refusal of link.refused.changes) this.options.onReplaced({ path: refusal.path });
    }
  }

  private async send(link: LinkState): Promise<void> {
    let sending = link.sending;
    if (!sending) {
      const batch = this.options.newId();
      this.commit((doc) => withLink(doc, startSending(this.linkIn(doc, link), batch)));
      sending = this.link?.sending ?? null;
      if (!sending) return;
      this.options.onChange();
    }
    const answer = await this.options.cloud.push(link.device, sending.batch, sending.changes);
    if (this.stopped) return;
    const sent = sending.batch;
    // What the cloud refused is kept with the link until the batch's version is applied: the
    // values that replace ours must not be lost to a restart in between.
    const refused =
      answer !== "no-copy" && answer.refused.length > 0 ? { version: answer.version, changes: answer.refused } : null;
    this.commit((doc) => {
      const mine = this.linkIn(doc, link);
      return mine.sending?.batch === sent ? withLink(doc, { ...mine, sending: null, refused }) : doc;
    });
    // An earlier try that landed (a duplicate) may have been refused in part, unknown how: the
    // copy is taken whole, as when there is no copy yet.
    if (answer === "no-copy" || answer.duplicate) this.wantPull = true;
    else this.wantRows = true;
    this.options.onChange();
  }

  /** The link as it stands in the given document (edits may have added changes since it was read). */
  private linkIn(doc: FamilyState, fallback: LinkState): LinkState {
    return linkOf(doc, this.options.household) ?? fallback;
  }

  /** A change of the document made here, not by the user: it always comes with a new link. */
  private commit(change: (doc: FamilyState) => FamilyState): void {
    this.options.holder.update(change);
  }
}

/** The cloud's value in place of a change of ours it refused. */
function applyRefusal(doc: FamilyState, refusal: Refusal): FamilyState {
  if (refusal.gone) return applyEffect(doc, { path: refusal.path, delete: true });
  if (refusal.value === undefined) return doc;
  const place = refusal.after !== undefined ? { after: refusal.after } : {};
  return applyEffect(doc, { path: refusal.path, value: refusal.value, ...place });
}

/**
 * The cloud's values in place of all the changes of ours it refused. Records put back may follow
 * one another: each round places those whose neighbour the round before put back, until all stand.
 */
function applyRefusals(doc: FamilyState, refusals: readonly Refusal[]): FamilyState {
  let next = doc;
  for (let round = 0; round <= refusals.length; round++) {
    const before = next;
    next = refusals.reduce(applyRefusal, next);
    if (next === before || refusals.every((refusal) => refusal.after === undefined)) break;
  }
  return next;
}
