import type { CloudClient } from "./client";
import { storedSessionUser } from "./keptSession";
import type { Clock, CloudUser } from "./types";

export interface CloudUserView {
  user: CloudUser | null;
  loading: boolean;
}

/** The first look-up of the current user gives up after this long. */
export const USER_LOOKUP_LIMIT_MS = 6000;

/** After a look-up that could not reach the cloud, the next waits this long, doubling up to a minute. */
export const USER_RETRY_FIRST_MS = 2000;
const USER_RETRY_MAX_MS = 60_000;

interface ServiceUser {
  id: string;
  email?: string | null;
}

function toCloudUser(user: ServiceUser | null | undefined): CloudUser | null {
  if (!user) return null;
  return user.email ? { id: user.id, email: user.email } : { id: user.id };
}

function sameUser(a: CloudUser | null, b: CloudUser | null): boolean {
  return a?.id === b?.id && a?.email === b?.email;
}

/**
 * A failure to reach the cloud, as opposed to its answer: supabase-js reports a failed request (and
 * a server error) as `AuthRetryableFetchError`; a refusal for too many requests is not an answer either.
 */
function couldNotReach(error: unknown): boolean {
  const { name, status } = (error ?? {}) as { name?: unknown; status?: unknown };
  return (
    name === "AuthRetryableFetchError" ||
    status === 0 ||
    status === 429 ||
    (typeof status === "number" && status >= 500)
  );
}

/** The user the cloud vouches for (null: none, or the session was refused), or "unreachable". */
async function lookUpUser(client: CloudClient): Promise<CloudUser | null | "unreachable"> {
  try {
    const { data, error } = await client.auth.getUser();
    if (data.user) return toCloudUser(data.user);
    return error && couldNotReach(error) ? "unreachable" : null;
  } catch {
    return "unreachable";
  }
}

/**
 * The account of the session kept on this device, without the network: supabase-js hands it out while
 * its token is valid; once the token has expired and cannot be renewed offline, it still keeps it.
 */
async function keptUser(client: CloudClient, storedUser: () => CloudUser | null): Promise<CloudUser | null> {
  try {
    const { data, error } = await client.auth.getSession();
    if (!error) return toCloudUser(data.session?.user);
  } catch {
    // Read from storage below.
  }
  return storedUser();
}

/**
 * Follows who is signed in: the session kept on this device, one look-up at the cloud (limited to
 * 6 s) and the auth state subscription. Only a definite answer signs out (no session, or the cloud
 * refusing it); while the cloud cannot be reached the kept session's user stays and the look-up is
 * tried again. Calls `onChange` with every new view; returns the operation that ends the watch.
 */
export function watchCloudUser(
  getClient: () => Promise<CloudClient | null>,
  onChange: (view: CloudUserView) => void,
  clock: Pick<Clock, "setTimeout">,
  storedUser: () => CloudUser | null = storedSessionUser,
): () => void {
  let view: CloudUserView = { user: null, loading: true };
  let ended = false;
  let unsubscribe: (() => void) | null = null;

  const show = (next: CloudUserView) => {
    // The same account keeps the same object, so owners keyed on it do not start over on token refreshes.
    const user = sameUser(view.user, next.user) ? view.user : next.user;
    if (ended || (user === view.user && next.loading === view.loading)) return;
    view = { user, loading: next.loading };
    onChange(view);
  };

  const start = async () => {
    let client: CloudClient | null = null;
    try {
      client = await getClient();
    } catch {
      client = null;
    }
    if (ended) return;
    if (!client) {
      show({ user: null, loading: false });
      return;
    }
    const cloud = client;

    let lookupSettled = false;
    clock.setTimeout(() => {
      if (lookupSettled) return;
      lookupSettled = true;
      show({ user: view.user, loading: false });
    }, USER_LOOKUP_LIMIT_MS);

    const { data } = cloud.auth.onAuthStateChange((event, session) => {
      // Offline, the first report can come without the session that is still kept: the look-up decides.
      if (event === "INITIAL_SESSION" && !session) return;
      show({ user: toCloudUser(session?.user), loading: view.loading });
    });
    unsubscribe = () => data.subscription.unsubscribe();

    const kept = await keptUser(cloud, storedUser);
    if (ended) return;
    if (kept) show({ user: kept, loading: view.loading });

    const lookUp = async (retryMs: number, first: boolean) => {
      const found = await lookUpUser(cloud);
      if (ended) return;
      if (found === "unreachable") {
        clock.setTimeout(() => void lookUp(Math.min(2 * retryMs, USER_RETRY_MAX_MS), false), retryMs);
        if (lookupSettled) return;
        lookupSettled = true;
        show({ user: view.user, loading: false });
        return;
      }
      // The first answer after the limit is dropped: the screens have moved on without it.
      if (first && lookupSettled) return;
      lookupSettled = true;
      show({ user: found, loading: false });
    };
    await lookUp(USER_RETRY_FIRST_MS, true);
  };
  void start();

  return () => {
    ended = true;
    unsubscribe?.();
  };
}
