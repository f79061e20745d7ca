import type { Clock, TimerHandle } from "./types";

/** After a failed request the next try waits this long, doubling up to the limit. */
export const RETRY_FIRST_MS = 1000;
export const RETRY_LIMIT_MS = 30_000;

export interface RequestLoopOptions {
  clock: Clock;
  /** Takes the synchroniser's next step; false when nothing is left. A failed request throws. */
  step(): Promise<boolean>;
  /** A step failed: what the next try must do again. */
  failed(): void;
  /**
   * How often, when nothing else happens, to ask the cloud whether its copy moved on (a live
   * delivery can be lost without the channel noticing), and how to ask.
   */
  recheck?: { everyMs: number; ask(): void };
  /** Told after every failed try, and when tries succeed again. */
  onChange(): void;
}

/**
 * Runs a synchroniser's steps one request at a time until none is left. After a failure the next
 * try waits out a back-off that doubles up to a limit; until a try succeeds, `failing` says so.
 */
export class RequestLoop {
  failing = false;
  stopped = false;

  private running = false;
  private retryTimer: TimerHandle | null = null;
  private recheckTimer: TimerHandle | null = null;
  private retryDelay = RETRY_FIRST_MS;

  constructor(private readonly options: RequestLoopOptions) {}

  /** Takes the steps there are, unless a run is under way or a failed one waits out its back-off. */
  run(): void {
    if (this.running || this.stopped || this.retryTimer !== null) return;
    this.running = true;
    void this.drain().finally(() => {
      this.running = false;
    });
  }

  /** The service answers again (the network or the channel is back): a try waiting out its back-off goes now. */
  retryNow(): void {
    if (this.stopped || this.retryTimer === null) return;
    this.cancel("retryTimer");
    this.run();
  }

  stop(): void {
    this.stopped = true;
    this.cancel("retryTimer");
    this.cancel("recheckTimer");
  }

  private async drain(): Promise<void> {
    try {
      while (!this.stopped && (await this.options.step()));
      if (this.stopped) return;
      this.retryDelay = RETRY_FIRST_MS;
      if (this.failing) {
        this.failing = false;
        this.options.onChange();
      }
      this.scheduleRecheck();
    } catch {
      if (this.stopped) return;
      this.options.failed();
      this.failing = true;
      this.options.onChange();
      this.retryTimer = this.options.clock.setTimeout(() => {
        this.retryTimer = null;
        this.run();
      }, this.retryDelay);
      this.retryDelay = Math.min(this.retryDelay * 2, RETRY_LIMIT_MS);
    }
  }

  private scheduleRecheck(): void {
    const { recheck } = this.options;
    if (!recheck) return;
    this.cancel("recheckTimer");
    this.recheckTimer = this.options.clock.setTimeout(() => {
      this.recheckTimer = null;
      recheck.ask();
      this.run();
    }, recheck.everyMs);
  }

  private cancel(name: "retryTimer" | "recheckTimer"): void {
    const timer = this[name];
    if (timer !== null) this.options.clock.clearTimeout(timer);
    this[name] = null;
  }
}
