import type { DocumentHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { CloudUser } from "./types";
import type { CloudUserView } from "./userWatcher";

/**
 * What both synchronisers share: they follow the document holder and the signed-in user, and tell
 * their listeners (the screens) when what they show has changed.
 */
export abstract class SyncerBase<View> {
  user: CloudUser | null = null;
  loading = true;

  private doc: FamilyState;
  private readonly listeners = new Set<() => void>();
  private readonly endHolder: () => void;

  constructor(protected readonly holder: DocumentHolder) {
    this.doc = holder.current;
    this.endHolder = holder.subscribe(() => {
      const before = this.doc;
      this.doc = holder.current;
      if (before !== this.doc) this.documentChanged(before);
    });
  }

  /** What the screens show. */
  abstract get view(): View;

  protected abstract userChanged(before: CloudUser | null): void;
  protected abstract documentChanged(before: FamilyState): void;

  protected get householdMode(): boolean {
    return this.holder.current.sharing.active;
  }

  setUser({ user, loading }: CloudUserView): void {
    const before = this.user;
    this.user = user;
    this.loading = loading;
    if (before?.id !== user?.id) this.userChanged(before);
    else this.changed();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  dispose(): void {
    this.endHolder();
    this.listeners.clear();
  }

  protected changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
