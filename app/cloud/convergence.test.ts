import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { runConvergence } from "./testing/convergenceRun";

// Three devices, 60 random edits each run, over a cloud that loses, doubles and delays deliveries,
// with offline spells and restarts. The long run lives in bench/.
const SEEDS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it.each(SEEDS)("seed %i: every device ends with the cloud's copy and no edit is lost", async (seed) => {
  const result = await runConvergence(seed, { devices: 3, edits: 60 });
  expect(result.settleMs, `seed ${seed} never settled`).not.toBeNull();
  expect(result.lost, `seed ${seed}`).toEqual([]);
});
