import { useEffect, useState } from "preact/hooks";
import { type CloudClient, getCloudClient } from "./client";
import { type Clock, type CloudUser, systemClock } from "./types";

export interface CloudUserView {
  user: CloudUser | null;
  loading: boolean;
}

/** The first look-up of the current user gives up after this long. */
export const USER_LOOKUP_LIMIT_MS = 6000;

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
 * Follows who is signed in: one look-up (limited to 6 s) plus the auth state subscription.
 * Calls `onChange` with every new view; returns the operation that ends the subscription.
 */
export function watchCloudUser(
  getClient: () => Promise<CloudClient | null>,
  onChange: (view: CloudUserView) => void,
  clock: Pick<Clock, "setTimeout">,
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

    let lookupSettled = false;
    clock.setTimeout(() => {
      if (lookupSettled) return;
      lookupSettled = true;
      show({ user: view.user, loading: false });
    }, USER_LOOKUP_LIMIT_MS);

    const { data } = client.auth.onAuthStateChange((_event, session) => {
      show({ user: toCloudUser(session?.user), loading: view.loading });
    });
    unsubscribe = () => data.subscription.unsubscribe();

    try {
      const { data: answer } = await client.auth.getUser();
      if (lookupSettled) return;
      lookupSettled = true;
      show({ user: toCloudUser(answer.user), loading: false });
    } catch {
      if (lookupSettled) return;
      lookupSettled = true;
      show({ user: view.user, loading: false });
    }
  };
  void start();

  return () => {
    ended = true;
    unsubscribe?.();
  };
}

/** Who is signed in, for a component; each caller keeps a watcher of its own. */
export function useCloudUser(): CloudUserView {
  const [view, setView] = useState<CloudUserView>({ user: null, loading: true });
  useEffect(() => watchCloudUser(getCloudClient, setView, systemClock), []);
  return view;
}
