// The program's table calls through the unmodified supabase-js client against localcloud, each as the app
// makes it, with the answers the app relies on and the errors the access rules give.

import type { SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { HOUSEHOLD_COLUMNS, insertHousehold, joinWithCode, newClient, type SignedIn, signIn } from "./clients";

const ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

let cloud: LocalCloud;
let ann: SignedIn;
let ben: SignedIn;

beforeAll(async () => {
  cloud = await startLocalCloud();
  [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
});

afterAll(async () => {
  await cloud?.stop();
});

function newCode(): string {
  return Array.from({ length: 6 }, () => ALPHABET[Math.floor(Math.random() * ALPHABET.length)]).join("");
}

interface Household {
  id: string;
  name: string;
  invite_code: string;
  created_by: string;
}

/** createHousehold's two calls: the household read back as one object, then the creator's membership. */
async function createHousehold(user: Pick<SignedIn, "client" | "userId">, name: string): Promise<Household> {
  const household: Household = await insertHousehold(user, name);
  const membership = await user.client
    .from("household_members")
    .insert({ household_id: household.id, user_id: user.userId, role: "parent" });
  expect(membership.error).toBeNull();
  return household;
}

/** A filter on the invite code, which only its creator may read: refused as a whole for anyone else. */
const CODE_REFUSED = { data: null, error: { code: "42501" } };

function findByCode(client: SupabaseClient, code: string) {
  return client.from("households").select(HOUSEHOLD_COLUMNS).eq("invite_code", code).maybeSingle();
}

function lookUp(client: SupabaseClient, code: string) {
  return client.from("join_requests").insert({ invite_code: code }).select("household_id").single();
}

async function memberships(userId: string): Promise<unknown[]> {
  return cloud.sql("select household_id, role from public.household_members where user_id = $1", [userId]);
}

describe("households", () => {
  it("inserts a household and reads it back as one object, in the caller's name", async () => {
    const household = await createHousehold(ann, "Ashby");
    expect(household).toMatchObject({ name: "Ashby", created_by: ann.userId });
    expect(household.invite_code).toMatch(/^[A-Z2-9]{6}$/);
  });

  it("looks a code up on the join path, then reads the household it opens and joins it once", async () => {
    const household = await createHousehold(ann, "Ashby");
    const lookup = await lookUp(ben.client, household.invite_code.toLowerCase());
    expect(lookup).toMatchObject({ error: null, status: 201, data: { household_id: household.id } });
    const found = await ben.client.from("households").select(HOUSEHOLD_COLUMNS).eq("id", household.id).maybeSingle();
    expect(found).toMatchObject({ error: null, status: 200, data: { id: household.id, name: "Ashby" } });

    for (let run = 0; run < 2; run++) {
      const joined = await ben.client
        .from("household_members")
        .upsert(
          { household_id: household.id, user_id: ben.userId, role: "parent" },
          { onConflict: "household_id,user_id" },
        );
      expect(joined.error).toBeNull();
      expect(joined.status).toBeLessThan(300);
    }
    expect(await memberships(ben.userId)).toEqual([{ household_id: household.id, role: "parent" }]);
    expect(await lookUp(ben.client, newCode().replace(/^./, "1"))).toMatchObject({ data: { household_id: null } });
  });

  it("answers the same for a batch of suggested codes whether or not one of them is taken", async () => {
    const taken = await createHousehold(ann, "Ashby");
    const batch = (withTaken: boolean) =>
      Array.from({ length: 1000 }, (_, i) => ({
        name: "Probe",
        invite_code: withTaken && i === 500 ? taken.invite_code : i === 999 ? "bad!" : newCode(),
      }));
    for (const withTaken of [true, false]) {
      // As a prober would send it: one request, straight to the table.
      const response = await fetch(`${cloud.url}/rest/v1/households?select=id`, {
        method: "POST",
        headers: {
          apikey: cloud.publicKey,
          Authorization: `Bearer ${ben.session.access_token}`,
          "Content-Type": "application/json",
          Prefer: "return=representation",
        },
        body: JSON.stringify(batch(withTaken)),
      });
      expect(response.status).toBe(201);
      const ids = ((await response.json()) as { id: string }[]).map((row) => row.id);
      // The codes the database made, which the prober itself may not read.
      const rows = await cloud.sql<{ invite_code: string }>(
        "select invite_code from public.households where id = any($1::uuid[])",
        [ids],
      );
      const stored = rows.map((row) => row.invite_code);
      expect(new Set(stored).size).toBe(1000);
      expect(stored).not.toContain(taken.invite_code);
    }
  });

  it("opens no household to a non-member who filters by its code, whatever the code", async () => {
    const household = await createHousehold(ann, "Ashby");
    expect(await findByCode(ben.client, household.invite_code)).toMatchObject(CODE_REFUSED);
    expect(await findByCode(ben.client, newCode())).toMatchObject(CODE_REFUSED);
    // Values travel form-encoded; characters that mean something in a query stay part of the value.
    expect(await findByCode(ben.client, "a b,c&d=e+f/")).toMatchObject(CODE_REFUSED);
    expect(await findByCode(ben.client, "Zoë ✓")).toMatchObject(CODE_REFUSED);
  });

  it("finds the user's household through a membership, then the household as one object", async () => {
    const cara = await signIn(cloud);
    const { client, userId } = cara;
    const mine = await client.from("household_members").select("household_id").eq("user_id", userId).limit(1);
    expect(mine).toMatchObject({ data: [], error: null });

    const household = await createHousehold(cara, "Croft");
    const found = await client.from("household_members").select("household_id").eq("user_id", userId).limit(1);
    expect(found).toMatchObject({ data: [{ household_id: household.id }], error: null });
    const single = await client.from("households").select(HOUSEHOLD_COLUMNS).eq("id", household.id).single();
    expect(single).toMatchObject({ error: null, data: { id: household.id, name: "Croft" } });
  });

  it("answers .single() without a row with PGRST116 and 406", async () => {
    const missing = await ben.client
      .from("households")
      .select(HOUSEHOLD_COLUMNS)
      .eq("id", crypto.randomUUID())
      .single();
    expect(missing.status).toBe(406);
    expect(missing.error).toMatchObject({ code: "PGRST116" });
    expect(Object.keys(missing.error ?? {}).sort()).toEqual(["code", "details", "hint", "message"]);
  });

  it("leaves with two equality filters, deleting only the caller's membership", async () => {
    const household = await createHousehold(ann, "Ashby");
    await joinWithCode(ben, household.invite_code);
    const left = await ben.client
      .from("household_members")
      .delete()
      .eq("household_id", household.id)
      .eq("user_id", ben.userId);
    expect(left).toMatchObject({ error: null, status: 204 });
    expect(await memberships(ben.userId)).not.toContainEqual(expect.objectContaining({ household_id: household.id }));
    const others = await ben.client
      .from("household_members")
      .delete()
      .eq("household_id", household.id)
      .eq("user_id", ann.userId);
    expect(others.error).toBeNull();
    expect(await memberships(ann.userId)).toContainEqual({ household_id: household.id, role: "parent" });
  });
});

describe("the shared copy and backups", () => {
  const document = {
    members: [{ id: "m1", name: "Zoë ✓", note: 'quote " and \\ backslash\nnew line' }],
    big: 9007199254740991,
    nested: { empty: [], none: null, flag: false },
  };

  it("upserts the household's copy and reads it back unchanged, and again after a second upsert", async () => {
    const household = await createHousehold(ann, "Ashby");
    const row = { household_id: household.id, state: document, updated_by: ann.userId };
    expect((await ann.client.from("household_state").upsert(row, { onConflict: "household_id" })).error).toBeNull();
    const pulled = await ann.client
      .from("household_state")
      .select("state")
      .eq("household_id", household.id)
      .maybeSingle();
    expect(pulled).toMatchObject({ error: null, data: { state: document } });

    const next = { ...row, state: { members: [] } };
    expect((await ann.client.from("household_state").upsert(next, { onConflict: "household_id" })).error).toBeNull();
    const again = await ann.client
      .from("household_state")
      .select("state")
      .eq("household_id", household.id)
      .maybeSingle();
    expect(again.data).toEqual({ state: { members: [] } });
  });

  it("keeps a stranger out of the copy: nothing to read, and writing is refused by the access rules", async () => {
    const household = await createHousehold(ann, "Ashby");
    const stranger = await signIn(cloud);
    const read = await stranger.client
      .from("household_state")
      .select("state")
      .eq("household_id", household.id)
      .maybeSingle();
    expect(read).toMatchObject({ data: null, error: null });
    const row = { household_id: household.id, state: {}, updated_by: stranger.userId };
    const written = await stranger.client.from("household_state").upsert(row, { onConflict: "household_id" });
    expect(written.status).toBe(403);
    expect(written.error).toMatchObject({ code: "42501" });
  });

  it("backs up and restores one's own document", async () => {
    const { client, userId } = await signIn(cloud);
    const none = await client.from("user_backups").select("state").eq("user_id", userId).maybeSingle();
    expect(none).toMatchObject({ data: null, error: null });
    for (const state of [document, { members: [] }]) {
      expect(
        (await client.from("user_backups").upsert({ user_id: userId, state }, { onConflict: "user_id" })).error,
      ).toBeNull();
      const restored = await client.from("user_backups").select("state").eq("user_id", userId).maybeSingle();
      expect(restored.data).toEqual({ state });
    }
  });
});

describe("errors", () => {
  it("reports a unique violation as 409 with PostgreSQL's code", async () => {
    const household = await createHousehold(ann, "Ashby");
    const again = await ann.client
      .from("household_members")
      .insert({ household_id: household.id, user_id: ann.userId, role: "parent" });
    expect(again.status).toBe(409);
    expect(again.error).toMatchObject({ code: "23505" });
  });

  it("refuses the anonymous key any household", async () => {
    const anonymous = newClient(cloud);
    const inserted = await anonymous
      .from("households")
      .insert({ name: "Nobody", invite_code: newCode() })
      .select()
      .single();
    expect(inserted.error).toMatchObject({ code: "42501" });
    expect([401, 403]).toContain(inserted.status);
  });

  it("answers unknown tables and columns with a 4xx and the four error fields", async () => {
    for (const query of [ann.client.from("nope").select("*"), ann.client.from("households").select("nope")]) {
      const { error, status } = await query;
      expect(status).toBeGreaterThanOrEqual(400);
      expect(status).toBeLessThan(500);
      expect(Object.keys(error ?? {}).sort()).toEqual(["code", "details", "hint", "message"]);
    }
  });
});
