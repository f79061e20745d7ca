import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudClient } from "./client";
import { type CloudUserView, watchCloudUser } from "./userWatcher";

type ServiceUser = { id: string; email?: string };
type Lookup = { data: { user: ServiceUser | null }; error: { message: string; name?: string; status?: number } | null };

/** The auth part of the client: a look-up answered by hand, and the state-change subscription. */
class FakeAuth {
  private listeners = new Set<(event: string, session: { user: ServiceUser } | null) => void>();
  private answer: ((lookup: Lookup) => void) | null = null;
  private fail: ((thrown: unknown) => void) | null = null;

  /** The session kept on the device, as `getSession()` hands it out; an error once its token expired offline. */
  kept: { session: { user: ServiceUser } | null; error: { name: string; status: number } | null } = {
    session: null,
    error: null,
  };

  readonly auth = {
    getSession: async () => ({ data: { session: this.kept.session }, error: this.kept.error }),
    getUser: () =>
      new Promise<Lookup>((resolve, reject) => {
        this.answer = resolve;
        this.fail = reject;
      }),
    onAuthStateChange: (listener: (event: string, session: { user: ServiceUser } | null) => void) => {
      this.listeners.add(listener);
      return { data: { subscription: { unsubscribe: () => this.listeners.delete(listener) } } };
    },
  };

  get subscribers() {
    return this.listeners.size;
  }
  lookupAnswers(user: ServiceUser | null, error: Lookup["error"] = null) {
    this.answer?.({ data: { user }, error });
  }
  lookupThrows() {
    this.fail?.(new Error("network down"));
  }
  session(user: ServiceUser | null, event = user ? "SIGNED_IN" : "SIGNED_OUT") {
    for (const listener of this.listeners) listener(event, user ? { user } : null);
  }
}

function watch(client: FakeAuth | null, stored: ServiceUser | null = null) {
  const views: CloudUserView[] = [];
  const stop = watchCloudUser(
    async () => client as unknown as CloudClient | null,
    (view) => views.push(view),
    { setTimeout: (callback, ms) => setTimeout(callback, ms) },
    () => stored,
  );
  const latest = () => views.at(-1) ?? { user: null, loading: true };
  return { views, stop, latest };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("watchCloudUser", () => {
  it("stops loading at once with no user when the cloud is not configured", async () => {
    const { views } = watch(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(views).toEqual([{ user: null, loading: false }]);
  });

  it.each([
    ["a user with an e-mail", { id: "u1", email: "ann@example.com" }, null, { id: "u1", email: "ann@example.com" }],
    ["a user without one", { id: "u1" }, null, { id: "u1" }],
    ["no user and an error", null, { message: "Invalid JWT" }, null],
  ])("takes the look-up's answer: %s", async (_, answered, error, user) => {
    const auth = new FakeAuth();
    const { latest } = watch(auth);
    await vi.advanceTimersByTimeAsync(0);
    auth.lookupAnswers(answered, error);
    await vi.advanceTimersByTimeAsync(0);
    expect(latest()).toEqual({ user, loading: false });
  });

  it("gives up loading after 6 s, ignores the late answer, and still takes a later session", async () => {
    const auth = new FakeAuth();
    const { latest } = watch(auth);
    await vi.advanceTimersByTimeAsync(5999);
    expect(latest().loading).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(latest()).toEqual({ user: null, loading: false });

    auth.lookupAnswers({ id: "late" });
    await vi.advanceTimersByTimeAsync(0);
    expect(latest().user).toBeNull();
    auth.session({ id: "u1" });
    expect(latest()).toEqual({ user: { id: "u1" }, loading: false });
  });

  it("applies session changes and the look-up in the order they arrive", async () => {
    const auth = new FakeAuth();
    const { latest } = watch(auth);
    await vi.advanceTimersByTimeAsync(0);
    auth.session({ id: "u1" });
    expect(latest()).toEqual({ user: { id: "u1" }, loading: true });
    auth.lookupAnswers(null, { message: "session rejected" });
    await vi.advanceTimersByTimeAsync(0);
    expect(latest()).toEqual({ user: null, loading: false });
  });

  it("keeps the user when the look-up throws", async () => {
    const auth = new FakeAuth();
    const { latest } = watch(auth);
    await vi.advanceTimersByTimeAsync(0);
    auth.session({ id: "u1" });
    auth.lookupThrows();
    await vi.advanceTimersByTimeAsync(0);
    expect(latest()).toEqual({ user: { id: "u1" }, loading: false });
  });

  it("reports the same account as the same object, and nothing after it is stopped", async () => {
    const auth = new FakeAuth();
    const { views, stop, latest } = watch(auth);
    await vi.advanceTimersByTimeAsync(0);
    auth.lookupAnswers({ id: "u1" });
    await vi.advanceTimersByTimeAsync(0);
    const count = views.length;
    auth.session({ id: "u1" }); // a token refresh
    expect(views).toHaveLength(count);

    stop();
    expect(auth.subscribers).toBe(0);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(latest()).toEqual({ user: { id: "u1" }, loading: false });
  });

  describe("while the cloud cannot be reached", () => {
    const unreachable = { name: "AuthRetryableFetchError", message: "Failed to fetch", status: 0 };
    const ann = { id: "u1", email: "ann@example.com" };

    it.each([
      ["a failed request", unreachable],
      ["a server error", { name: "AuthRetryableFetchError", message: "Bad gateway", status: 502 }],
      ["too many requests", { name: "AuthApiError", message: "Slow down", status: 429 }],
    ])("keeps the kept session's user after %s, and asks again until the cloud answers", async (_, error) => {
      const auth = new FakeAuth();
      auth.kept = { session: { user: ann }, error: null };
      const { latest } = watch(auth);
      await vi.advanceTimersByTimeAsync(0);
      auth.lookupAnswers(null, error);
      await vi.advanceTimersByTimeAsync(0);
      expect(latest()).toEqual({ user: ann, loading: false });

      await vi.advanceTimersByTimeAsync(2000);
      auth.lookupThrows();
      await vi.advanceTimersByTimeAsync(3999);
      auth.lookupAnswers(null, { name: "AuthApiError", message: "too early", status: 401 });
      await vi.advanceTimersByTimeAsync(0);
      expect(latest().user).toEqual(ann);

      await vi.advanceTimersByTimeAsync(1);
      auth.lookupAnswers(ann);
      await vi.advanceTimersByTimeAsync(0);
      expect(latest()).toEqual({ user: ann, loading: false });
    });

    it("keeps a session whose token expired offline, which supabase-js still keeps in storage", async () => {
      const auth = new FakeAuth();
      auth.kept = { session: null, error: { name: "AuthRetryableFetchError", status: 0 } };
      const { latest } = watch(auth, ann);
      await vi.advanceTimersByTimeAsync(0);
      auth.session(null, "INITIAL_SESSION");
      auth.lookupAnswers(null, unreachable);
      await vi.advanceTimersByTimeAsync(0);
      expect(latest()).toEqual({ user: ann, loading: false });
    });

    it.each([
      ["the session is refused", { name: "AuthApiError", message: "invalid JWT", status: 401 }],
      ["the session is gone", { name: "AuthSessionMissingError", message: "Auth session missing!", status: 400 }],
    ])("signs out once the cloud answers that %s", async (_, error) => {
      const auth = new FakeAuth();
      auth.kept = { session: { user: ann }, error: null };
      const { latest } = watch(auth);
      await vi.advanceTimersByTimeAsync(0);
      auth.lookupAnswers(null, unreachable);
      await vi.advanceTimersByTimeAsync(2000);
      auth.lookupAnswers(null, error);
      await vi.advanceTimersByTimeAsync(0);
      expect(latest()).toEqual({ user: null, loading: false });
    });

    it("shows no user when no session is kept", async () => {
      const auth = new FakeAuth();
      const { latest } = watch(auth);
      await vi.advanceTimersByTimeAsync(0);
      auth.lookupAnswers(null, unreachable);
      await vi.advanceTimersByTimeAsync(0);
      expect(latest()).toEqual({ user: null, loading: false });
    });
  });
});
