import { useEffect, useRef, useState } from "preact/hooks";
import type { Update } from "../state/holder";
import { enterHousehold } from "../state/sharing";
import { joinHousehold, PENDING_INVITE_KEY } from "./households";
import type { CloudUser, Household } from "./types";

export interface PendingInviteJoiner {
  join(code: string): Promise<void>;
  joining: boolean;
  error: string | null;
}

export interface PendingInviteJoinerDeps {
  joinHousehold(code: string, userId: string): Promise<Household>;
  storage: Pick<Storage, "getItem" | "removeItem">;
  update: Update;
  onJoined(household: Household): void;
  onChange(): void;
}

/**
 * Joins households by code, and consumes the pending invite that a sign-in from the account
 * dialog left behind: once per run, removed before the join so a failed join is never retried.
 */
export class PendingInviteJoinerEngine {
  joining = false;
  error: string | null = null;

  private user: CloudUser | null = null;
  private consumed = false;

  constructor(private readonly deps: PendingInviteJoinerDeps) {}

  setUser(user: CloudUser | null): void {
    this.user = user;
    if (!user || this.consumed) return;
    const code = this.deps.storage.getItem(PENDING_INVITE_KEY);
    if (!code) return;
    this.consumed = true;
    this.deps.storage.removeItem(PENDING_INVITE_KEY);
    // A failure stays in `error`, where the account dialog shows it.
    this.join(code).catch(() => {});
  }

  readonly join = async (code: string): Promise<void> => {
    const user = this.user;
    if (!user) throw new Error("Sign in first.");
    this.error = null;
    this.joining = true;
    this.deps.onChange();
    try {
      const household = await this.deps.joinHousehold(code, user.id);
      this.deps.onJoined(household);
      this.deps.update((d) => enterHousehold(d, household.id));
    } catch (failure) {
      this.error = (failure instanceof Error && failure.message) || "Could not join household.";
      throw failure;
    } finally {
      this.joining = false;
      this.deps.onChange();
    }
  };
}

/** The frame's one joiner for the whole run; `onJoined` hands the household to the synchroniser. */
export function usePendingInviteJoiner(
  update: Update,
  user: CloudUser | null,
  onJoined: (household: Household) => void,
): PendingInviteJoiner {
  const [, setRedraws] = useState(0);
  const latest = useRef({ update, onJoined });
  latest.current = { update, onJoined };
  const [engine] = useState(
    () =>
      new PendingInviteJoinerEngine({
        joinHousehold,
        storage: localStorage,
        update: (change) => latest.current.update(change),
        onJoined: (household) => latest.current.onJoined(household),
        onChange: () => setRedraws((n) => n + 1),
      }),
  );
  useEffect(() => engine.setUser(user), [engine, user]);
  return { join: engine.join, joining: engine.joining, error: engine.error };
}
