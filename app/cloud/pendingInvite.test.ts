import { describe, expect, it, vi } from "vitest";
import { createDocumentHolder } from "../state/holder";
import { PENDING_INVITE_KEY } from "./households";
import { PendingInviteJoinerEngine } from "./pendingInvite";
import { labelled } from "./testing/fakeTables";
import type { Household } from "./types";

const smiths: Household = { id: "h1", name: "Smiths", invite_code: "ABC123" };
const ann = { id: "u1" };

function startJoiner(pending: string | null, joinHousehold = vi.fn(async (_code: string, _userId: string) => smiths)) {
  const storage = new Map<string, string>(pending === null ? [] : [[PENDING_INVITE_KEY, pending]]);
  const holder = createDocumentHolder({ load: () => labelled("local", { active: false }), save: () => {} });
  const joined: Household[] = [];
  const joiner = new PendingInviteJoinerEngine({
    joinHousehold,
    storage: { getItem: (key) => storage.get(key) ?? null, removeItem: (key) => storage.delete(key) },
    update: holder.update,
    onJoined: (household) => joined.push(household),
    onChange: () => {},
  });
  return { joiner, storage, holder, joined, joinHousehold };
}

describe("PendingInviteJoinerEngine", () => {
  it("refuses to join before sign-in and changes nothing", async () => {
    const { joiner, joinHousehold } = startJoiner(null);
    await expect(joiner.join("ABC123")).rejects.toThrow("Sign in first.");
    expect(joiner.error).toBeNull();
    expect(joinHousehold).not.toHaveBeenCalled();
  });

  it("hands over the joined household and switches the document to household mode", async () => {
    const { joiner, holder, joined } = startJoiner(null);
    joiner.setUser(ann);
    const joining = joiner.join("abc123");
    expect(joiner.joining).toBe(true);
    await joining;
    expect(joiner.joining).toBe(false);
    expect(joined).toEqual([smiths]);
    expect(holder.current.sharing).toEqual({ active: true, householdId: "h1" });
  });

  it.each([
    ["the failure's message", new Error("No household found with that code."), "No household found with that code."],
    ["the fallback for a failure without one", new Error(""), "Could not join household."],
  ])("keeps %s in error and passes the failure on", async (_, failure, shown) => {
    const { joiner, holder } = startJoiner(null, vi.fn().mockRejectedValue(failure));
    joiner.setUser(ann);
    await expect(joiner.join("ABC123")).rejects.toBe(failure);
    expect(joiner.error).toBe(shown);
    expect(joiner.joining).toBe(false);
    expect(holder.current.sharing).toEqual({ active: false });
  });

  it("consumes the pending invite once, removing it before the join", async () => {
    const { joiner, storage, joinHousehold } = startJoiner("ABC123");
    joinHousehold.mockImplementation(async () => {
      expect(storage.has(PENDING_INVITE_KEY)).toBe(false);
      throw new Error("No household found with that code.");
    });
    joiner.setUser(null);
    expect(storage.get(PENDING_INVITE_KEY)).toBe("ABC123");

    joiner.setUser(ann);
    await vi.waitFor(() => expect(joiner.error).toBe("No household found with that code."));
    expect(joinHousehold).toHaveBeenCalledWith("ABC123", "u1");

    // A code saved later in the same run waits for the next start.
    storage.set(PENDING_INVITE_KEY, "XYZ789");
    joiner.setUser(null);
    joiner.setUser(ann);
    expect(joinHousehold).toHaveBeenCalledTimes(1);
    expect(storage.get(PENDING_INVITE_KEY)).toBe("XYZ789");
  });

  it("stays ready to consume when a user signs in with no pending invite", () => {
    const { joiner, storage, joinHousehold } = startJoiner(null);
    joiner.setUser(ann);
    storage.set(PENDING_INVITE_KEY, "ABC123");
    joiner.setUser({ id: "u2" });
    expect(joinHousehold).toHaveBeenCalledWith("ABC123", "u2");
  });
});
