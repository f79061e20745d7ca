import type { FamilyState } from "../../state/types";
import type { ChangeCloud, ChangeRow, PushAnswer, RowListener } from "../changes/changeCloud";
import { CloudReadError, type PushOutcome, type StoredCopy } from "../cloudStore";
import { applyBatch, type RuleState } from "./changeRule";
import { FakeService } from "./fakeNetwork";

interface Subscriber {
  device: string;
  listener: RowListener;
}

/**
 * A household's copy as the cloud keeps it on the change path: the whole copy, the rows of its
 * versions, and the clash rule between them; live rows go to each subscribed device and may come
 * late, twice or not at all. An offline device fails every request and receives nothing.
 */
export class FakeChangeStore extends FakeService {
  rule: RuleState | null = null;
  readonly rows: ChangeRow[] = [];
  failReads = false;
  private readonly batches = new Map<string, number>();
  private readonly subscribers = new Set<Subscriber>();

  get stored(): StoredCopy | null {
    return this.rule ? { state: structuredClone(this.rule.doc) as FamilyState, version: this.rule.version } : null;
  }

  protected override cameBack(device: string): void {
    for (const subscriber of this.subscribers) {
      if (subscriber.device === device) this.later(() => subscriber.listener.onJoined());
    }
  }

  /** The copy as one device reaches it. */
  cloudFor(device: string): ChangeCloud {
    return {
      whole: {
        pull: () =>
          this.answer(device, () => {
            if (this.failReads) throw new CloudReadError("read failed");
            return this.stored;
          }),
        version: () => this.answer(device, () => this.rule?.version ?? null),
        push: (state, onto) =>
          this.answer(device, (): PushOutcome => {
            if ((this.rule?.version ?? null) !== onto) return "conflict";
            this.rule = {
              doc: structuredClone(state),
              version: (onto ?? 0) + 1,
              stamps: new Map(),
              records: new Map(),
            };
            this.addRow({ version: this.rule.version, batch: null, device, changes: [], whole: true });
            return { written: this.rule.version };
          }),
      },
      push: (sender, batch, changes) =>
        this.answer(device, (): PushAnswer => {
          if (!this.rule) return "no-copy";
          const landed = this.batches.get(batch);
          if (landed !== undefined) return { version: landed, duplicate: true, refused: [] };
          const outcome = applyBatch(this.rule, sender, structuredClone(changes));
          this.rule = outcome.state;
          this.batches.set(batch, outcome.state.version);
          this.addRow({
            version: outcome.state.version,
            batch,
            device: sender,
            changes: outcome.effects,
            whole: false,
          });
          return { version: outcome.state.version, duplicate: false, refused: outcome.refused };
        }),
      rowsAfter: (version) =>
        this.answer(device, () => {
          if (this.failReads) throw new CloudReadError("read failed");
          return structuredClone(this.rows.filter((row) => row.version > version));
        }),
    };
  }

  /** Writes the whole copy as an older app does, without looking at versions. */
  writeWhole(state: FamilyState): void {
    const version = (this.rule?.version ?? 0) + 1;
    this.rule = {
      doc: structuredClone(state),
      version,
      stamps: this.rule?.stamps ?? new Map(),
      records: this.rule?.records ?? new Map(),
    };
    this.addRow({ version, batch: null, device: null, changes: [], whole: true });
  }

  subscribe(device: string, listener: RowListener): () => void {
    const subscriber = { device, listener };
    this.subscribers.add(subscriber);
    if (this.isOnline(device)) this.later(() => listener.onJoined());
    return () => this.subscribers.delete(subscriber);
  }

  private addRow(row: ChangeRow): void {
    this.rows.push(row);
    for (const subscriber of this.subscribers) {
      if (this.network.drop()) continue;
      const times = this.network.duplicate() ? 2 : 1;
      for (let i = 0; i < times; i++) {
        this.later(() => {
          if (!this.subscribers.has(subscriber) || !this.isOnline(subscriber.device)) return;
          subscriber.listener.onRow(structuredClone(row));
        });
      }
    }
  }
}
