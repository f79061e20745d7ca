import type { CloudClient } from "./client";
import type { Clock, CloudUser } from "./types";

export interface CloudUserView {
  user: CloudUser | null;
  loading: boolean;
}

/** The first look-up of the current user gives up after this long. */
export const USER_LOOKUP_LIMIT_MS = 6000;

/**
 * Follows who is signed in: one look-up (limited to 6 s) plus the auth state subscription.
 * Calls `onChange` with every new view; returns the operation that ends the subscription.
 */
export function watchCloudUser(
  getClient: () => Promise<CloudClient | null>,
  onChange: (view: CloudUserView) => void,
  clock: Pick<Clock, "setTimeout">,
): () => void {
  throw new Error("not implemented");
}

/** Who is signed in, for a component; each caller keeps a watcher of its own. */
export function useCloudUser(): CloudUserView {
  throw new Error("not implemented");
}
