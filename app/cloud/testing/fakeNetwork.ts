import { CloudWriteError } from "../cloudStore";

// What the fake clouds of the tests share: devices reach them over a network whose requests and
// deliveries take a drawn time, may be lost or doubled, and fail while a device is offline. Every
// answer arrives on the (fake) timers.

export interface NetworkTraits {
  /** Milliseconds a request or a delivery takes: drawn for each one. */
  latency(): number;
  /** Whether a live delivery is lost on the way. */
  drop(): boolean;
  /** Whether a live delivery arrives twice. */
  duplicate(): boolean;
}

export const steadyNetwork = (ms: number): NetworkTraits => ({
  latency: () => ms,
  drop: () => false,
  duplicate: () => false,
});

/** Random numbers from a seed, so that a failing run can be replayed. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export class FakeService {
  private readonly offline = new Set<string>();

  constructor(protected readonly network: NetworkTraits) {}

  isOnline(device: string): boolean {
    return !this.offline.has(device);
  }

  setOnline(device: string, online: boolean): void {
    if (online === this.isOnline(device)) return;
    if (online) {
      this.offline.delete(device);
      this.cameBack(device);
    } else this.offline.add(device);
  }

  /** A device is reachable again. */
  protected cameBack(_device: string): void {}

  /** Runs the request when it reaches the cloud, and answers after the way back. */
  protected answer<T>(device: string, request: () => T): Promise<T> {
    return new Promise((resolve, reject) => {
      const failed = () => reject(new CloudWriteError(`${device} is offline`));
      if (!this.isOnline(device)) {
        this.later(failed);
        return;
      }
      this.later(() => {
        if (!this.isOnline(device)) return failed();
        let result: T;
        try {
          result = request();
        } catch (error) {
          this.later(() => reject(error));
          return;
        }
        // A device that went offline meanwhile never hears the answer, though the write landed.
        this.later(() => (this.isOnline(device) ? resolve(result) : failed()));
      });
    });
  }

  protected later(run: () => void): void {
    setTimeout(run, this.network.latency());
  }
}
