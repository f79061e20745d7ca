import type { Update } from "../state/holder";
import type { Household } from "./types";

export interface PendingInviteJoiner {
  join(code: string): Promise<void>;
  joining: boolean;
  error: string | null;
}

/**
 * Joins households by code for the whole run, and consumes the pending invite (once per run) as
 * soon as a user is signed in.
 */
export function usePendingInviteJoiner(update: Update, onJoined: (household: Household) => void): PendingInviteJoiner {
  throw new Error("not implemented");
}
