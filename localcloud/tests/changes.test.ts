// Household changes through the unmodified supabase-js client against localcloud: the function call as
// the app makes it, answered as the hosted service answers (a JSON result, errors as status and the four
// fields), and the rows other devices read.

import { randomUUID } from "node:crypto";
import type { RealtimeChannel, RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { insertHousehold, joinWithCode, newClient, type SignedIn, signIn } from "./clients";

let cloud: LocalCloud;
let ann: SignedIn;
let ben: SignedIn;
let householdId: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
  const household = await insertHousehold(ann, "Ashby");
  householdId = household.id;
  const membership = await ann.client
    .from("household_members")
    .insert({ household_id: householdId, user_id: ann.userId, role: "parent" });
  if (membership.error) throw membership.error;
  await joinWithCode(ben, household.invite_code);
  const first = await ann.client
    .from("household_state")
    .insert({ household_id: householdId, state: { chores: [], settings: {} }, updated_by: ann.userId });
  if (first.error) throw first.error;
});

afterAll(async () => {
  for (const user of [ann, ben]) await user?.client.removeAllChannels();
  await cloud?.stop();
});

const at = (device: string) => `${Date.now()}-0000-${device}`;

function push(who: SignedIn, changes: unknown, batch: string = randomUUID(), household = householdId) {
  return who.client.rpc("push_household_changes", { household, device: "dev-1", batch, changes });
}

describe("pushing changes through the function call", () => {
  it("answers with the result as JSON, and a retried batch with the same version", async () => {
    const batch = randomUUID();
    const chore = { id: "c1", name: 'Zoë\'s "dishes" ✓', points: 2, note: null };
    const changes = [{ path: ["chores", "c1"], value: chore, at: at("dev-1"), seen: 1 }];
    const first = await push(ben, changes, batch);
    expect(first).toMatchObject({ status: 200, error: null, data: { version: 2, rejected: [] } });
    expect(await push(ben, changes, batch)).toMatchObject({
      status: 200,
      data: { version: 2, duplicate: true, rejected: [] },
    });

    // Both members read the row; the copy holds the change, nulls and all.
    const rows = await ann.client
      .from("household_changes")
      .select("version, device, author, changes, whole")
      .eq("household_id", householdId)
      .gt("version", 1)
      .order("version");
    expect(rows.data).toEqual([
      { version: 2, device: "dev-1", author: ben.userId, whole: false, changes: [{ ...changes[0], seen: undefined }] },
    ]);
    const copy = await ben.client
      .from("household_state")
      .select("state, version")
      .eq("household_id", householdId)
      .single();
    expect(copy.data).toEqual({ state: { chores: [chore], settings: {} }, version: 2 });
  });

  it("refuses a stranger with 403 and the anonymous key with 401, with the four error fields", async () => {
    const stranger = await signIn(cloud);
    const refused = await push(stranger, [{ path: ["settings", "x"], value: 1, at: at("dev-1"), seen: 1 }]);
    expect(refused.status).toBe(403);
    expect(refused.error).toMatchObject({ code: "42501", details: null, hint: null });
    expect(refused.error?.message).toContain("members");

    const anonymous = await newClient(cloud).rpc("push_household_changes", {
      household: householdId,
      device: "dev-1",
      batch: randomUUID(),
      changes: [],
    });
    expect(anonymous.status).toBe(401);
    expect(anonymous.error).toMatchObject({ code: "42501" });
  });

  it("refuses malformed batches with 400 and the database's code, up to a batch past 2 MiB", async () => {
    const ok = { path: ["settings", "x"], value: 1, at: at("dev-1"), seen: 1 };
    for (const changes of [
      [],
      [{ ...ok, path: [] }],
      [ok, { ...ok, seen: "1" }],
      [{ ...ok, value: "x".repeat(2_200_000) }],
    ]) {
      const refused = await push(ann, changes);
      expect(refused.status).toBe(400);
      expect(refused.error).toMatchObject({ code: "22023" });
    }
    // A list sent as the text of one stays text, as the hosted service reads it.
    expect(await push(ann, JSON.stringify([ok]))).toMatchObject({ status: 400, error: { code: "22023" } });
    // A household id that is no id at all.
    expect(await push(ann, [ok], randomUUID(), "not-a-uuid")).toMatchObject({ status: 400, error: { code: "22P02" } });
  });

  it("keeps the rows out of every client's writes", async () => {
    const inserted = await ann.client
      .from("household_changes")
      .insert({ household_id: householdId, version: 999, changes: [] });
    expect(inserted.status).toBe(403);
    expect(inserted.error).toMatchObject({ code: "42501" });
    const stamped = await ann.client.from("household_state").update({ stamps: {} }).eq("household_id", householdId);
    expect(stamped.error).toMatchObject({ code: "42501" });
  });

  it("records an older app's whole write as a whole row", async () => {
    const copy = await ann.client.from("household_state").select("version").eq("household_id", householdId).single();
    const version = (copy.data as { version: number }).version;
    const written = await ann.client
      .from("household_state")
      .update({ state: { chores: [], settings: { whole: true } }, updated_by: ann.userId })
      .eq("household_id", householdId)
      .eq("version", version)
      .select("version");
    expect(written.data).toEqual([{ version: version + 1 }]);
    const row = await ben.client
      .from("household_changes")
      .select("version, whole, changes")
      .eq("household_id", householdId)
      .order("version", { ascending: false })
      .limit(1)
      .single();
    expect(row.data).toEqual({ version: version + 1, whole: true, changes: [] });
  });
});

type ChangeRow = Record<string, unknown>;

/** The household's change rows as one device follows them live. */
async function follow(user: SignedIn): Promise<{ channel: RealtimeChannel; rows: ChangeRow[] }> {
  const rows: ChangeRow[] = [];
  const channel = user.client
    .channel(`household_changes:${householdId}`)
    .on<ChangeRow>(
      "postgres_changes",
      { event: "INSERT", schema: "public", table: "household_changes", filter: `household_id=eq.${householdId}` },
      (change: RealtimePostgresChangesPayload<ChangeRow>) => rows.push(change.new as ChangeRow),
    );
  await new Promise<void>((resolve, reject) =>
    channel.subscribe((status, error) => {
      if (status === "SUBSCRIBED") resolve();
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(error ?? new Error(status));
    }),
  );
  return { channel, rows };
}

async function until(condition: () => boolean, what: string): Promise<void> {
  for (let waited = 0; waited < 5000; waited += 20) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe("following the changes live", () => {
  it("delivers each new row to the household's members and to nobody else", async () => {
    const stranger = await signIn(cloud);
    const [benHears, strangerHears] = [await follow(ben), await follow(stranger)];
    const change = { path: ["settings", "live"], value: "yes", at: at("dev-1"), seen: 1 };
    const pushed = await push(ann, [change]);
    expect(pushed.error).toBeNull();
    const version = (pushed.data as { version: number }).version;
    await until(() => benHears.rows.length === 1, "the row");
    expect(benHears.rows[0]).toMatchObject({
      household_id: householdId,
      version,
      device: "dev-1",
      whole: false,
      changes: [{ path: change.path, value: change.value, at: change.at }],
    });
    // Long enough for a row sent to the wrong subscriber to have arrived with Ben's.
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(strangerHears.rows).toEqual([]);
    await stranger.client.removeAllChannels();
  });
});
