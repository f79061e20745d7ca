/** The signed-in account as the program sees it. */
export interface CloudUser {
  id: string;
  email?: string;
}

/** The fields of a households row that the program uses. */
export interface Household {
  id: string;
  name: string;
  /** Its creator's alone: null for everyone else, who ask the creator to invite. */
  invite_code: string | null;
  /** The account that created it, which alone may remove members and make a new code; null once it is gone. */
  created_by?: string | null;
}

/** What a failed service call reports: PostgREST and auth errors carry some of these. */
export interface CloudErrorLike {
  message?: string | null;
  details?: string | null;
  hint?: string | null;
  code?: string | null;
}

/** A clock and one-shot timers, injected so that engines run under a fake clock in tests. */
export interface Clock {
  now(): number;
  setTimeout(callback: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

export type TimerHandle = ReturnType<typeof setTimeout>;

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle),
};
