import { randomInt, randomUUID } from "node:crypto";
import { join } from "node:path";
import pg from "pg";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { applySqlFile, type Cluster, startCluster } from "../localcloud/cluster";

const AUTH_SQL = join(import.meta.dirname, "local", "auth.sql");
const SCHEMA_SQL = join(import.meta.dirname, "schema-v2.sql");
const ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

interface Household {
  id: string;
  name: string;
  invite_code: string;
}

type Outcome = { rows: unknown[]; count: number } | { error: string };

let cluster: Cluster | undefined;
let db: pg.Client;

beforeAll(async () => {
  cluster = startCluster();
  db = await cluster.connect();
  for (let run = 0; run < 2; run++) {
    await applySqlFile(db, AUTH_SQL);
    await applySqlFile(db, SCHEMA_SQL);
  }
});

afterAll(async () => {
  await db?.end();
  cluster?.stop();
});

function newCode(): string {
  return Array.from({ length: 6 }, () => ALPHABET[randomInt(ALPHABET.length)]).join("");
}

async function newUser(): Promise<string> {
  const id = randomUUID();
  await db.query("insert into auth.users (id, email) values ($1, $2)", [id, `${id}@example.com`]);
  return id;
}

/**
 * Runs work in one transaction as the API server does for a request: the role and the token's claims of
 * the caller (a user id, or null for the anonymous key). With `rollBack`, nothing it did is kept.
 */
async function as<T>(user: string | null, work: () => Promise<T>, rollBack = false): Promise<T> {
  await db.query("begin");
  try {
    await db.query(user === null ? "set local role anon" : "set local role authenticated");
    const claims = user === null ? { role: "anon" } : { sub: user, role: "authenticated" };
    await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
    await db.query("select set_config('request.headers', '{}', true)");
    const result = await work();
    await db.query(rollBack ? "rollback" : "commit");
    return result;
  } catch (error) {
    await db.query("rollback");
    throw error;
  }
}

async function attempt(user: string | null, sql: string, params: unknown[]): Promise<Outcome> {
  try {
    const result = await as(user, () => db.query(sql, params));
    return { rows: result.rows, count: result.rowCount ?? 0 };
  } catch (error) {
    if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.code };
    throw error;
  }
}

const NOTHING: Outcome = { rows: [], count: 0 };
const REFUSED: Outcome = { error: "42501" };
const wrongCode = (code: string): string => code.replace(/^./, (c) => (c === "A" ? "B" : "A"));

// The statements below are the ones the API server makes of the program's calls.
const UPSERT_MEMBER = `insert into public.household_members (household_id, user_id, role) values ($1, $2, 'parent')
  on conflict (household_id, user_id) do update
  set household_id = excluded.household_id, user_id = excluded.user_id, role = excluded.role`;
const UPSERT_STATE = `insert into public.household_state (household_id, state, updated_by) values ($1, $2, $3)
  on conflict (household_id) do update
  set household_id = excluded.household_id, state = excluded.state, updated_by = excluded.updated_by`;
const UPSERT_BACKUP = `insert into public.user_backups (user_id, state) values ($1, $2)
  on conflict (user_id) do update set user_id = excluded.user_id, state = excluded.state`;
const SELECT_BY_CODE = "select * from public.households where invite_code = $1";
const REQUEST_JOIN = "insert into public.join_requests (invite_code) values ($1) returning household_id";
const SELECT_BY_ID = "select id, name from public.households where id = $1";
const CODE_OF = "select public.household_invite_code($1) as invite_code";
const PULL_STATE = "select state from public.household_state where household_id = $1";
const PULL_BACKUP = "select state from public.user_backups where user_id = $1";

function createHousehold(user: string, name: string, suggestedCode = newCode()): Promise<Household> {
  return as(user, async () => {
    const inserted = await db.query<Omit<Household, "invite_code">>(
      "insert into public.households (name, invite_code) values ($1, $2) returning id, name",
      [name, suggestedCode],
    );
    const row = inserted.rows[0];
    if (row === undefined) throw new Error("no household returned");
    await db.query("insert into public.household_members (household_id, user_id, role) values ($1, $2, 'parent')", [
      row.id,
      user,
    ]);
    const code = await db.query<{ invite_code: string }>(CODE_OF, [row.id]);
    return { ...row, invite_code: code.rows[0]?.invite_code ?? "" };
  });
}

/** What anyone but its creator reads of a household: no invite code. */
const seen = ({ id, name }: Household): Omit<Household, "invite_code"> => ({ id, name });

/** The join path: one look-up of the code, then the household it opened, then the membership. */
function joinHousehold(user: string, code: string): Promise<Omit<Household, "invite_code">[]> {
  return as(user, async () => {
    const request = await db.query<{ household_id: string | null }>(REQUEST_JOIN, [code]);
    const householdId = request.rows[0]?.household_id;
    if (!householdId) return [];
    return (await db.query<Omit<Household, "invite_code">>(SELECT_BY_ID, [householdId])).rows;
  }).then(async (found) => {
    for (const household of found) await as(user, () => db.query(UPSERT_MEMBER, [household.id, user]));
    return found;
  });
}

function leaveHousehold(user: string, household: string): Promise<number> {
  return as(user, async () => {
    const result = await db.query("delete from public.household_members where household_id = $1 and user_id = $2", [
      household,
      user,
    ]);
    return result.rowCount ?? 0;
  });
}

function pushState(user: string, household: string, state: unknown): Promise<void> {
  return as(user, async () => {
    await db.query(UPSERT_STATE, [household, state, user]);
  });
}

function pullState(user: string, household: string): Promise<unknown[]> {
  return as(user, async () => (await db.query(PULL_STATE, [household])).rows);
}

function pushBackup(user: string, state: unknown): Promise<void> {
  return as(user, async () => {
    await db.query(UPSERT_BACKUP, [user, state]);
  });
}

function pullBackup(user: string): Promise<unknown[]> {
  return as(user, async () => (await db.query(PULL_BACKUP, [user])).rows);
}

async function membersOf(household: string): Promise<unknown[]> {
  const result = await db.query(
    "select user_id, role from public.household_members where household_id = $1 order by user_id",
    [household],
  );
  return result.rows;
}

/** Everything in the public tables, read as the owner, to show that a refused request changed nothing. */
async function snapshot(): Promise<unknown> {
  const result = await db.query(`select
    (select coalesce(json_agg(t order by t.id), '[]') from public.households t) as households,
    (select coalesce(json_agg(t order by t.household_id, t.user_id), '[]') from public.household_members t) as members,
    (select coalesce(json_agg(t order by t.household_id), '[]') from public.household_state t) as states,
    (select coalesce(json_agg(t order by t.user_id), '[]') from public.user_backups t) as backups,
    (select coalesce(json_agg(t order by t.id), '[]') from public.join_requests t) as join_requests`);
  return result.rows[0];
}

describe("the script", () => {
  it("turns on row-level security for every table in the public schema", async () => {
    const result = await db.query(
      "select relname, relrowsecurity from pg_class where relnamespace = 'public'::regnamespace and relkind = 'r' order by relname",
    );
    expect(result.rows).toEqual([
      { relname: "household_changes", relrowsecurity: true },
      { relname: "household_members", relrowsecurity: true },
      { relname: "household_state", relrowsecurity: true },
      { relname: "households", relrowsecurity: true },
      { relname: "join_requests", relrowsecurity: true },
      { relname: "user_backups", relrowsecurity: true },
    ]);
  });

  it("gives every policy to authenticated, but for the functions' reads of households and memberships", async () => {
    const result = await db.query(
      `select roles::text[] as roles, tablename, cmd from pg_policies
       where schemaname = 'public' and roles <> '{authenticated}' order by tablename`,
    );
    expect(result.rows).toEqual([
      { roles: ["kinloom_functions"], tablename: "household_members", cmd: "SELECT" },
      { roles: ["kinloom_functions"], tablename: "households", cmd: "SELECT" },
    ]);
  });

  it("runs its helpers as their owner with an empty search path, out of reach of public and anon", async () => {
    const result = await db.query(`select p.proname, p.prosecdef, p.proconfig,
        has_function_privilege('anon', p.oid, 'execute') as anon,
        has_function_privilege('authenticated', p.oid, 'execute') as authenticated,
        exists (select 1 from aclexplode(p.proacl) a where a.grantee = 0) as public
      from pg_proc p where p.pronamespace = 'private'::regnamespace order by p.proname`);
    const helper = { prosecdef: true, proconfig: ['search_path=""'], anon: false, public: false };
    // Pure functions of their arguments, for push_household_changes; they read no table.
    const pure = { ...helper, prosecdef: false, authenticated: false };
    expect(result.rows).toEqual([
      { proname: "answer_join_request", ...helper, authenticated: false },
      { proname: "apply_change", ...pure },
      { proname: "bar_removed_member", ...helper, authenticated: false },
      { proname: "change_well_formed", ...pure },
      { proname: "clamp_clock", ...pure },
      // A trigger on the caller's own rows, so it runs as the caller.
      { proname: "count_copy_write", ...helper, prosecdef: false, authenticated: false },
      { proname: "drop_abandoned_household", ...helper, authenticated: false },
      { proname: "drop_orphaned_calendar_address", ...helper, authenticated: false },
      { proname: "family_calendar", ...helper, authenticated: false },
      { proname: "fill_member_email", ...helper, authenticated: false },
      { proname: "fits_target", ...pure },
      { proname: "is_household_creator", ...helper, authenticated: true },
      { proname: "is_household_member", ...helper, authenticated: true },
      { proname: "issue_invite_code", ...helper, authenticated: false },
      { proname: "locate", ...pure },
      { proname: "may_join_household", ...helper, authenticated: true },
      { proname: "new_invite_code", ...helper, authenticated: false },
      { proname: "path_prefix", ...pure },
      { proname: "place_record", ...pure },
      { proname: "prune_stamps", ...pure },
      { proname: "record_before", ...pure },
      { proname: "record_whole_write", ...helper, authenticated: false },
      { proname: "save_family_calendar_stamps", ...helper, authenticated: false },
      { proname: "stamp_edit", ...pure },
      { proname: "touched_by_other", ...pure },
    ]);
  });

  it("keeps the mail log and the removals out of reach of the API roles", async () => {
    const result = await db.query(`select c.relrowsecurity,
        has_table_privilege('anon', c.oid, 'select, insert, update, delete') as anon,
        has_table_privilege('authenticated', c.oid, 'select, insert, update, delete') as authenticated
      from pg_class c where c.oid in ('private.sent_mails'::regclass, 'private.household_removals'::regclass)`);
    expect(result.rows).toEqual([
      { relrowsecurity: true, anon: false, authenticated: false },
      { relrowsecurity: true, anon: false, authenticated: false },
    ]);
    const ann = await newUser();
    const insert = "insert into private.sent_mails (kind, sent_by, recipient) values ('invite', $1, 'a@example.com')";
    expect(await attempt(ann, insert, [ann])).toEqual({ error: "42501" });
    expect(await attempt(ann, "select * from private.sent_mails", [])).toEqual({ error: "42501" });
  });

  it("gives the functions' role no more than reading households and memberships, keeping the mail log and lifting bars", async () => {
    const ann = await newUser();
    const household = await createHousehold(ann, "Ashby");
    await pushState(ann, household.id, { family: "Ashby" });
    await pushBackup(ann, { family: "Ann's own" });
    const asFunctions = async (sql: string, params: unknown[] = []): Promise<Outcome> => {
      await db.query("begin");
      try {
        await db.query("set local role kinloom_functions");
        const result = await db.query(sql, params);
        return { rows: result.rows, count: result.rowCount ?? 0 };
      } catch (error) {
        if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.code };
        throw error;
      } finally {
        await db.query("rollback");
      }
    };
    const role = await db.query("select rolsuper, rolbypassrls, rolcreaterole from pg_roles where rolname = $1", [
      "kinloom_functions",
    ]);
    expect(role.rows).toEqual([{ rolsuper: false, rolbypassrls: false, rolcreaterole: false }]);
    expect(await asFunctions("select name, created_by from public.households where id = $1", [household.id])).toEqual({
      rows: [{ name: "Ashby", created_by: ann }],
      count: 1,
    });
    expect(
      await asFunctions("select user_id from public.household_members where household_id = $1", [household.id]),
    ).toEqual({ rows: [{ user_id: ann }], count: 1 });
    const log = "insert into private.sent_mails (kind, sent_by, recipient) values ('welcome', $1, 'a@example.com')";
    expect(await asFunctions(log, [ann])).toMatchObject({ count: 1 });
    for (const sql of [
      "select state from public.household_state",
      "select state from public.user_backups",
      "select email from auth.users",
      "select email from public.household_members",
      "select * from public.join_requests",
      "update public.households set name = 'x'",
      "delete from public.household_members",
      "insert into public.households (name) values ('x')",
      "select * from private.calendar_feeds",
      "select public.create_calendar_address(gen_random_uuid(), 'UTC')",
      "update private.household_removals set removed_at = now()",
    ]) {
      expect(await asFunctions(sql), sql).toEqual({ error: "42501" });
    }
  });

  it("publishes the household's copy and its changes alone for live changes", async () => {
    const result = await db.query(
      "select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime' order by tablename",
    );
    expect(result.rows).toEqual([
      { schemaname: "public", tablename: "household_changes" },
      { schemaname: "public", tablename: "household_state" },
    ]);
  });

  it("keeps the data when it is run again on a project in use", async () => {
    const ann = await newUser();
    const household = await createHousehold(ann, "Ashby");
    await pushState(ann, household.id, { members: ["Ann"] });
    await pushBackup(ann, { members: ["Ann", "Ben"] });
    const before = await snapshot();
    await applySqlFile(db, SCHEMA_SQL);
    expect(await snapshot()).toEqual(before);
    expect(await pullState(ann, household.id)).toEqual([{ state: { members: ["Ann"] } }]);
  });
});

describe("the lawful paths", () => {
  it("creates a household in the caller's name with the caller as its first member, found again through the membership", async () => {
    const ann = await newUser();
    const created = await createHousehold(ann, "Ashby");
    expect(created).toMatchObject({ name: "Ashby", invite_code: expect.stringMatching(/^[A-HJ-NP-Z2-9]{6}$/) });
    expect((await db.query("select created_by from public.households where id = $1", [created.id])).rows).toEqual([
      { created_by: ann },
    ]);
    const found = await as(ann, async () => {
      const memberships = await db.query(
        "select household_id from public.household_members where user_id = $1 limit 1",
        [ann],
      );
      const id = memberships.rows[0]?.household_id;
      return [...(await db.query(SELECT_BY_ID, [id])).rows, ...(await db.query(CODE_OF, [id])).rows];
    });
    expect(found).toEqual([seen(created), { invite_code: created.invite_code }]);
  });

  it("joins with the exact code, and joining again keeps one membership with the role parent", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    expect(await joinHousehold(bob, household.invite_code)).toEqual([seen(household)]);
    await db.query("update public.household_members set role = 'guest' where user_id = $1", [bob]);
    expect(await joinHousehold(bob, household.invite_code)).toEqual([seen(household)]);
    expect(await membersOf(household.id)).toEqual(
      [
        { user_id: ann, role: "parent" },
        { user_id: bob, role: "parent" },
      ].sort((a, b) => a.user_id.localeCompare(b.user_id)),
    );
  });

  it("leaves by deleting only one's own membership; the household keeps its copy and its code joins again", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    await pushState(ann, household.id, { members: ["Ann"] });
    expect(await leaveHousehold(bob, household.id)).toBe(1);
    expect(await leaveHousehold(ann, household.id)).toBe(1);
    expect(await membersOf(household.id)).toEqual([]);
    expect(await joinHousehold(bob, household.invite_code)).toEqual([seen(household)]);
    expect(await pullState(bob, household.id)).toEqual([{ state: { members: ["Ann"] } }]);
  });

  it("lets members push and pull the household's copy, each push recording its writer", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    expect(await pullState(bob, household.id)).toEqual([]);
    const document = { members: [{ id: "m1", name: "Ann" }], sharing: { active: true }, note: "é ✓ 😀" };
    await pushState(ann, household.id, document);
    expect(await pullState(bob, household.id)).toEqual([{ state: document }]);
    await pushState(bob, household.id, { members: [] });
    expect(await pullState(ann, household.id)).toEqual([{ state: { members: [] } }]);
    expect(
      (await db.query("select updated_by from public.household_state where household_id = $1", [household.id])).rows,
    ).toEqual([{ updated_by: bob }]);
  });

  it("answers transactions that set the claims but no request headers", async () => {
    // The realtime service checks each change this way, on connections where earlier requests set headers.
    const [ann, eve] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await pushState(ann, household.id, { members: ["Ann"] });
    const readAs = async (user: string, sql: string): Promise<unknown[]> => {
      await db.query("begin");
      try {
        await db.query("set local role authenticated");
        await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: user })]);
        return (await db.query(sql, [household.id])).rows;
      } finally {
        await db.query("rollback");
      }
    };
    expect(await readAs(ann, PULL_STATE)).toEqual([{ state: { members: ["Ann"] } }]);
    expect(await readAs(eve, "select name from public.households where id = $1")).toEqual([]);
  });

  it("counts every write of a copy, so that a write made onto an older version changes nothing", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    const versionOf = async () =>
      (await db.query("select version from public.household_state where household_id = $1", [household.id])).rows;
    // The first copy starts at 1 whatever the client sends; an upsert that ignores versions still counts.
    await as(ann, () =>
      db.query(
        "insert into public.household_state (household_id, state, updated_by, version) values ($1, $2, $3, 99)",
        [household.id, { members: [] }, ann],
      ),
    );
    expect(await versionOf()).toEqual([{ version: "1" }]);
    await pushState(bob, household.id, { members: ["Bob"] });
    expect(await versionOf()).toEqual([{ version: "2" }]);

    const writeOnto = (user: string, version: number, state: object) =>
      as(
        user,
        async () =>
          (
            await db.query(
              "update public.household_state set state = $2, updated_by = $3 where household_id = $1 and version = $4 returning version",
              [household.id, state, user, version],
            )
          ).rows,
      );
    expect(await writeOnto(ann, 1, { members: ["stale"] })).toEqual([]);
    expect(await writeOnto(ann, 2, { members: ["Ann"] })).toEqual([{ version: "3" }]);
    // A client cannot set the count back to slip a stale write through.
    await as(ann, () =>
      db.query("update public.household_state set version = 1 where household_id = $1", [household.id]),
    );
    expect(await versionOf()).toEqual([{ version: "4" }]);
    expect(await pullState(bob, household.id)).toEqual([{ state: { members: ["Ann"] } }]);
  });

  it("backs up one's own document and restores the latest copy", async () => {
    const ann = await newUser();
    expect(await pullBackup(ann)).toEqual([]);
    await pushBackup(ann, { members: ["Ann"] });
    await pushBackup(ann, { members: ["Ann", "Ben"] });
    expect(await pullBackup(ann)).toEqual([{ state: { members: ["Ann", "Ben"] } }]);
  });

  it.each([
    ["a code already taken", "taken"],
    ["a letter O", "ABC23O"],
    ["lower case", "abc234"],
    ["five characters", "ABC23"],
    ["a valid free code", "free"],
  ])("stores a code of its own making when the client suggests %s", async (_, suggestion) => {
    const ann = await newUser();
    const taken = await createHousehold(ann, "Ashby");
    const suggested = suggestion === "taken" ? taken.invite_code : suggestion === "free" ? newCode() : suggestion;
    const created = await createHousehold(ann, "Other", suggested);
    expect(created.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(created.invite_code).not.toBe(suggested);
  });
});

describe("invite codes", () => {
  it("gives a batch of 32,000 suggested codes the same answer whether or not one of them is taken", async () => {
    const [ann, mallory] = [await newUser(), await newUser()];
    const target = await createHousehold(ann, "Ashby");
    // The probe of the unique index: many codes in one request, ending in a row that breaks the format.
    const probe = async (includeTarget: boolean): Promise<Outcome> => {
      const codes = Array.from({ length: 31_999 }, newCode);
      if (includeTarget) codes[12_345] = target.invite_code;
      codes.push("bad!");
      try {
        const [result, stored] = await as(
          mallory,
          async () => {
            const inserted = await db.query<{ id: string }>(
              "insert into public.households (name, invite_code) select 'Probe', unnest($1::text[]) returning id",
              [codes],
            );
            // The codes themselves, which mallory may not read, as the database's owner before the rollback.
            await db.query("set local role none");
            const codesStored = await db.query<{ invite_code: string }>(
              "select invite_code from public.households where id = any($1::uuid[])",
              [inserted.rows.map((row) => row.id)],
            );
            return [inserted, codesStored.rows.map((row) => row.invite_code)] as const;
          },
          true,
        );
        expect(new Set(stored).size).toBe(32_000);
        expect(stored).not.toContain(target.invite_code);
        return { rows: [], count: result.rowCount ?? 0 };
      } catch (error) {
        if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.code };
        throw error;
      }
    };
    expect(await probe(true)).toEqual({ rows: [], count: 32_000 });
    expect(await probe(false)).toEqual({ rows: [], count: 32_000 });
  });

  it("draws every symbol of the alphabet about equally often", async () => {
    const result = await db.query<{ code: string }>(
      "select private.new_invite_code() as code from generate_series(1, 2000)",
    );
    const counts = new Map<string, number>();
    for (const { code } of result.rows) {
      expect(code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
      for (const symbol of code) counts.set(symbol, (counts.get(symbol) ?? 0) + 1);
    }
    // 12,000 symbols over 32: 375 each on average; a fair draw stays well within 250 to 500.
    expect(counts.size).toBe(32);
    for (const count of counts.values()) expect(count).toBeGreaterThan(250);
    for (const count of counts.values()) expect(count).toBeLessThan(500);
  });
});

/** A look-up on a connection of its own, so that several can run at once. */
async function lookUpOn(client: pg.Client, user: string, code: string): Promise<Outcome> {
  await client.query("begin");
  try {
    await client.query("set local role authenticated");
    await client.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify({ sub: user })]);
    const result = await client.query(REQUEST_JOIN, [code]);
    await client.query("commit");
    return { rows: result.rows, count: result.rowCount ?? 0 };
  } catch (error) {
    await client.query("rollback");
    if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.message };
    throw error;
  }
}

const TOO_MANY = { error: "Too many wrong invite codes. Try again in an hour." };

describe("the join path", () => {
  it("answers ten wrong codes an hour per account, then no look-up at all until the hour has passed", async () => {
    const [ann, eve, fay] = [await newUser(), await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    const wrong = wrongCode(household.invite_code);
    for (let i = 0; i < 10; i++)
      expect(await lookUpOn(db, eve, wrong)).toMatchObject({ rows: [{ household_id: null }] });
    expect(await lookUpOn(db, eve, wrong)).toEqual(TOO_MANY);
    // The right code gets the same answer, so the limit cannot be probed around.
    expect(await lookUpOn(db, eve, household.invite_code)).toEqual(TOO_MANY);
    expect(await joinHousehold(eve, household.invite_code).catch((error: Error) => error.message)).toBe(TOO_MANY.error);
    // The limit is per account.
    expect(await joinHousehold(fay, household.invite_code)).toEqual([seen(household)]);
    await db.query(
      "update public.join_requests set requested_at = requested_at - interval '61 minutes' where user_id = $1",
      [eve],
    );
    expect(await joinHousehold(eve, household.invite_code)).toEqual([seen(household)]);
  });

  it("counts wrong codes sent at once over many connections", async () => {
    const eve = await newUser();
    const clients = await Promise.all(Array.from({ length: 15 }, () => (cluster as Cluster).connect()));
    try {
      const outcomes = await Promise.all(clients.map((client) => lookUpOn(client, eve, "ZZZZZZ")));
      expect(outcomes.filter((outcome) => "rows" in outcome)).toHaveLength(10);
      expect(outcomes.filter((outcome) => "error" in outcome)).toEqual(Array(5).fill(TOO_MANY));
    } finally {
      await Promise.all(clients.map((client) => client.end()));
    }
  });
});

describe("household control", () => {
  it("shows the creator every member by address, and lets the creator remove one", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    await pushState(ann, household.id, { family: "Ashby" });
    const members = await as(
      ann,
      async () =>
        (await db.query("select user_id, email from public.household_members where household_id = $1", [household.id]))
          .rows,
    );
    expect(members).toEqual(
      expect.arrayContaining([
        { user_id: ann, email: `${ann}@example.com` },
        { user_id: bob, email: `${bob}@example.com` },
      ]),
    );
    expect(members).toHaveLength(2);

    const removed = await attempt(
      ann,
      "delete from public.household_members where household_id = $1 and user_id = $2",
      [household.id, bob],
    );
    expect(removed).toEqual({ rows: [], count: 1 });
    expect(await pullState(bob, household.id)).toEqual([]);
    expect(await attempt(bob, UPSERT_STATE, [household.id, { family: "back" }, bob])).toEqual(REFUSED);
    expect(await pullState(ann, household.id)).toEqual([{ state: { family: "Ashby" } }]);
  });

  it("lets the creator ask for a new code, which the database makes; the old one then opens nothing", async () => {
    const [ann, bob, cat] = [await newUser(), await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    // Bob looked the code up but has not joined yet when the code changes.
    await as(bob, () => db.query(REQUEST_JOIN, [household.invite_code]));
    const renewed = await as(ann, async () => {
      await db.query("update public.households set invite_code = 'ZZZZZZ' where id = $1", [household.id]);
      return (await db.query<{ invite_code: string }>(CODE_OF, [household.id])).rows;
    });
    const code = renewed[0]?.invite_code;
    expect(code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(code).not.toBe("ZZZZZZ");
    expect(code).not.toBe(household.invite_code);
    expect(await attempt(bob, UPSERT_MEMBER, [household.id, bob])).toEqual(REFUSED);
    expect(await attempt(bob, SELECT_BY_ID, [household.id])).toEqual(NOTHING);
    expect(await joinHousehold(cat, household.invite_code)).toEqual([]);
    expect(await joinHousehold(cat, code as string)).toEqual([seen(household)]);
  });

  it("bars a removed member from rejoining with any code until the creator invites the address again", async () => {
    const [ann, bob, cat] = [await newUser(), await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    // Bob, still a member, cannot read the code the creator renews before removing him, as a poller would try
    // to: suppose he learnt it anyway.
    await as(ann, () => db.query("update public.households set invite_code = 'x' where id = $1", [household.id]));
    expect(await attempt(bob, "select invite_code from public.households where id = $1", [household.id])).toEqual(
      REFUSED,
    );
    expect(await attempt(bob, CODE_OF, [household.id])).toEqual({ rows: [{ invite_code: null }], count: 1 });
    const known = (
      await db.query<{ invite_code: string }>("select invite_code from public.households where id = $1", [household.id])
    ).rows[0]?.invite_code;

    await as(ann, () =>
      db.query("delete from public.household_members where household_id = $1 and user_id = $2", [household.id, bob]),
    );
    const [{ invite_code: current }] = (
      await db.query<{ invite_code: string }>("select invite_code from public.households where id = $1", [household.id])
    ).rows as [{ invite_code: string }];
    expect(current).not.toBe(known);
    for (const code of [known as string, current]) {
      expect(await joinHousehold(bob, code)).toEqual([]);
      expect(await attempt(bob, UPSERT_MEMBER, [household.id, bob])).toEqual(REFUSED);
    }
    expect(await membersOf(household.id)).toEqual([{ user_id: ann, role: "parent" }]);
    // Others join with the new code, and a member who left on their own may come back.
    expect(await joinHousehold(cat, current)).toHaveLength(1);
    expect(await leaveHousehold(cat, household.id)).toBe(1);
    expect(await joinHousehold(cat, current)).toHaveLength(1);

    // The invitation function lifts the bar when the creator invites Bob's address again.
    await db.query("begin");
    await db.query("set local role kinloom_functions");
    await db.query("delete from private.household_removals where household_id = $1 and email = $2", [
      household.id,
      `${bob}@example.com`,
    ]);
    await db.query("commit");
    expect(await joinHousehold(bob, current)).toHaveLength(1);
  });

  it("takes a member's address from the account, not from the request", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await as(bob, () => db.query(REQUEST_JOIN, [household.invite_code]));
    await as(bob, () =>
      db.query(
        "insert into public.household_members (household_id, user_id, email) values ($1, $2, 'ann@example.com')",
        [household.id, bob],
      ),
    );
    const stored = await db.query("select email from public.household_members where user_id = $1", [bob]);
    expect(stored.rows).toEqual([{ email: `${bob}@example.com` }]);
  });
});

describe("household names", () => {
  it.each([
    ["100 characters", "a".repeat(100), "stored"],
    ["100 emoji", "🏡".repeat(100), "stored"],
    ["accents and spaces", "  Les Hélène ", "stored"],
    ["101 characters", "a".repeat(101), "23514"],
    ["a line break", "Ashby\nBcc: x@example.com", "23514"],
    ["a tab", "Ash\tby", "23514"],
    ["a terminal escape", "\u001b[31mAshby", "23514"],
    ["a C1 control", "Ash\u0085by", "23514"],
    ["a delete", "Ash\u007fby", "23514"],
  ])("%s: %j is %s", async (_, name, expected) => {
    const ann = await newUser();
    const outcome = await createHousehold(ann, name).then(
      (created) => (created.name === name ? "stored" : `stored as ${created.name}`),
      (error: unknown) => (error instanceof pg.DatabaseError ? error.code : String(error)),
    );
    expect(outcome).toBe(expected);
  });

  it("brings names stored before the rule within it when the script runs again", async () => {
    const ann = await newUser();
    const household = await createHousehold(ann, "Ashby");
    await db.query("alter table public.households drop constraint households_name_check");
    await db.query("update public.households set name = $2 where id = $1", [household.id, `A\r\nB${"c".repeat(120)}`]);
    await applySqlFile(db, SCHEMA_SQL);
    const [row] = (await db.query("select name from public.households where id = $1", [household.id])).rows;
    expect(row).toEqual({ name: `A B${"c".repeat(97)}` });
    await expect(db.query("update public.households set name = 'x\ty' where id = $1", [household.id])).rejects.toThrow(
      /households_name_check/,
    );
  });
});

describe("deleting an account", () => {
  it("takes its memberships and backup, and keeps a household that others still belong to", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    await pushState(ann, household.id, { members: ["Ann"] });
    await pushBackup(ann, { members: ["Ann"] });
    await db.query("delete from auth.users where id = $1", [ann]);
    expect(await membersOf(household.id)).toEqual([{ user_id: bob, role: "parent" }]);
    expect((await db.query("select * from public.user_backups where user_id = $1", [ann])).rows).toEqual([]);
    expect(
      (
        await db.query(
          "select created_by, updated_by from public.households join public.household_state on household_id = id where id = $1",
          [household.id],
        )
      ).rows,
    ).toEqual([{ created_by: null, updated_by: null }]);
    expect(await pullState(bob, household.id)).toEqual([{ state: { members: ["Ann"] } }]);
  });

  it("removes a household and its copy once neither its creator nor any member is left", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    await joinHousehold(bob, household.invite_code);
    await pushState(bob, household.id, { members: ["Bob"] });
    await db.query("delete from auth.users where id = $1", [ann]);
    await db.query("delete from auth.users where id = $1", [bob]);
    expect((await db.query("select id from public.households where id = $1", [household.id])).rows).toEqual([]);
    expect((await db.query(PULL_STATE, [household.id])).rows).toEqual([]);
  });

  it("removes the household when the creator's account goes after every member has left", async () => {
    const ann = await newUser();
    const household = await createHousehold(ann, "Ashby");
    await pushState(ann, household.id, { members: ["Ann"] });
    await leaveHousehold(ann, household.id);
    await db.query("delete from auth.users where id = $1", [ann]);
    expect((await db.query("select id from public.households where id = $1", [household.id])).rows).toEqual([]);
    expect((await db.query(PULL_STATE, [household.id])).rows).toEqual([]);
  });
});

interface World {
  ann: string;
  bob: string;
  cat: string;
  dan: string;
  eve: string;
  ashby: Household;
  crane: Household;
  dell: Household;
}

/**
 * Ann created Ashby and Bob joined it; Dan joined and left; Cat created Crane; Eve created Dell, which has
 * no copy yet, and belongs nowhere else. All of it an hour ago.
 */
async function makeWorld(): Promise<World> {
  const [ann, bob, cat, dan, eve] = [
    await newUser(),
    await newUser(),
    await newUser(),
    await newUser(),
    await newUser(),
  ];
  const ashby = await createHousehold(ann, "Ashby");
  const crane = await createHousehold(cat, "Crane");
  const dell = await createHousehold(eve, "Dell");
  await joinHousehold(bob, ashby.invite_code);
  await joinHousehold(dan, ashby.invite_code);
  await leaveHousehold(dan, ashby.id);
  await pushState(ann, ashby.id, { family: "Ashby" });
  await pushState(cat, crane.id, { family: "Crane" });
  await pushBackup(ann, { family: "Ann's own" });
  await pushBackup(cat, { family: "Cat's own" });
  // The joins were an hour ago: their look-ups open nothing any more.
  await db.query("update public.join_requests set requested_at = requested_at - interval '1 hour'");
  return { ann, bob, cat, dan, eve, ashby, crane, dell };
}

interface Attack {
  name: string;
  by: (w: World) => string | null;
  /** A code the attacker looked up on the join path first, in a request of its own. */
  lookedUp?: (w: World) => string;
  sql: string;
  params?: (w: World) => unknown[];
  expected: Outcome;
}

function renamed(row: unknown, names: Map<string, string>): unknown {
  if (typeof row !== "object" || row === null) return row;
  return Object.fromEntries(
    Object.entries(row).map(([key, value]) => [key, typeof value === "string" ? (names.get(value) ?? value) : value]),
  );
}

const attacks: Attack[] = [
  {
    name: "a stranger listing every household sees only their own",
    by: (w) => w.cat,
    sql: "select name from public.households order by name",
    expected: { rows: [{ name: "Crane" }], count: 1 },
  },
  {
    name: "a stranger filtering codes by pattern finds no one else's",
    by: (w) => w.cat,
    sql: "select name from public.households where invite_code like $1 and id <> $2",
    params: (w) => [`${w.ashby.invite_code.slice(0, 2)}%`, w.crane.id],
    expected: REFUSED,
  },
  {
    name: "a pattern looked up as the code matches nothing",
    by: (w) => w.eve,
    lookedUp: () => "%",
    sql: "select name from public.households where invite_code like '%' and id <> $1",
    params: (w) => [w.dell.id],
    expected: REFUSED,
  },
  {
    name: "a wrong code looked up finds no household",
    by: (w) => w.eve,
    lookedUp: (w) => wrongCode(w.ashby.invite_code),
    sql: SELECT_BY_CODE,
    params: (w) => [wrongCode(w.ashby.invite_code)],
    expected: REFUSED,
  },
  {
    name: "joining with a wrong code adds no membership",
    by: (w) => w.eve,
    lookedUp: (w) => wrongCode(w.ashby.invite_code),
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.eve],
    expected: REFUSED,
  },
  {
    name: "joining without a code adds no membership",
    by: (w) => w.cat,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.cat],
    expected: REFUSED,
  },
  {
    name: "joining with the code of another household adds no membership",
    by: (w) => w.cat,
    lookedUp: (w) => w.crane.invite_code,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.cat],
    expected: REFUSED,
  },
  {
    name: "adding someone else with the right code",
    by: (w) => w.cat,
    lookedUp: (w) => w.ashby.invite_code,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.eve],
    expected: REFUSED,
  },
  {
    name: "a member moving their membership into another household",
    by: (w) => w.bob,
    sql: "update public.household_members set household_id = $1 where user_id = $2",
    params: (w) => [w.crane.id, w.bob],
    expected: REFUSED,
  },
  {
    name: "a member deleting another member's membership",
    by: (w) => w.bob,
    sql: "delete from public.household_members where household_id = $1 and user_id = $2",
    params: (w) => [w.ashby.id, w.ann],
    expected: NOTHING,
  },
  {
    name: "a stranger deleting a household's memberships",
    by: (w) => w.cat,
    sql: "delete from public.household_members where household_id = $1",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a stranger reading another household's copy",
    by: (w) => w.cat,
    sql: PULL_STATE,
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a stranger overwriting another household's copy",
    by: (w) => w.cat,
    sql: UPSERT_STATE,
    params: (w) => [w.ashby.id, { family: "gone" }, w.cat],
    expected: REFUSED,
  },
  {
    name: "a stranger updating another household's copy",
    by: (w) => w.cat,
    sql: "update public.household_state set state = $2, updated_by = $3 where household_id = $1",
    params: (w) => [w.ashby.id, { family: "gone" }, w.cat],
    expected: NOTHING,
  },
  {
    name: "a member writing the copy in another member's name",
    by: (w) => w.bob,
    sql: UPSERT_STATE,
    params: (w) => [w.ashby.id, { family: "forged" }, w.ann],
    expected: REFUSED,
  },
  {
    name: "a member updating the copy in another member's name",
    by: (w) => w.bob,
    sql: "update public.household_state set state = $2, updated_by = $3 where household_id = $1",
    params: (w) => [w.ashby.id, { family: "forged" }, w.ann],
    expected: REFUSED,
  },
  {
    name: "a member writing the first copy in someone else's name",
    by: (w) => w.eve,
    sql: UPSERT_STATE,
    params: (w) => [w.dell.id, { family: "forged" }, w.ann],
    expected: REFUSED,
  },
  {
    name: "a former member reading the copy",
    by: (w) => w.dan,
    sql: PULL_STATE,
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a former member reading the household",
    by: (w) => w.dan,
    sql: "select name from public.households where id = $1",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a former member writing the copy",
    by: (w) => w.dan,
    sql: UPSERT_STATE,
    params: (w) => [w.ashby.id, { family: "late" }, w.dan],
    expected: REFUSED,
  },
  {
    name: "a member changing the household's code",
    by: (w) => w.bob,
    sql: "update public.households set invite_code = 'ZZZZZZ' where id = $1",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a member asking for a new code",
    by: (w) => w.bob,
    sql: "update public.households set invite_code = 'ZZZZZZ' where id = $1 returning id",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a member reading the invite code",
    by: (w) => w.bob,
    sql: "select invite_code from public.households where id = $1",
    params: (w) => [w.ashby.id],
    expected: REFUSED,
  },
  {
    name: "a member reading every column of the household",
    by: (w) => w.bob,
    sql: "select * from public.households where id = $1",
    params: (w) => [w.ashby.id],
    expected: REFUSED,
  },
  {
    name: "a member asking the creator's function for the code",
    by: (w) => w.bob,
    sql: "select public.household_invite_code($1) as code",
    params: (w) => [w.ashby.id],
    expected: { rows: [{ code: null }], count: 1 },
  },
  {
    name: "the creator renaming the household",
    by: (w) => w.ann,
    sql: "update public.households set name = 'Renamed' where id = $1",
    params: (w) => [w.ashby.id],
    expected: REFUSED,
  },
  {
    name: "the creator handing the household to someone else",
    by: (w) => w.ann,
    sql: "update public.households set created_by = $2 where id = $1",
    params: (w) => [w.ashby.id, w.bob],
    expected: REFUSED,
  },
  {
    name: "a stranger removing a member",
    by: (w) => w.cat,
    sql: "delete from public.household_members where household_id = $1 and user_id = $2",
    params: (w) => [w.ashby.id, w.bob],
    expected: NOTHING,
  },
  {
    name: "a stranger reading a household's members",
    by: (w) => w.cat,
    sql: "select user_id, email from public.household_members where household_id = $1",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "a member reading the household's members sees only their own",
    by: (w) => w.bob,
    sql: "select user_id from public.household_members where household_id = $1",
    params: (w) => [w.ashby.id],
    expected: { rows: [{ user_id: "bob" }], count: 1 },
  },
  {
    name: "a former member joining again without looking the code up",
    by: (w) => w.dan,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.dan],
    expected: REFUSED,
  },
  {
    name: "a look-up in someone else's name",
    by: (w) => w.cat,
    sql: "insert into public.join_requests (invite_code, user_id) values ($1, $2)",
    params: (w) => [w.ashby.invite_code, w.eve],
    expected: REFUSED,
  },
  {
    name: "a look-up that names the household it opens",
    by: (w) => w.cat,
    sql: "insert into public.join_requests (invite_code, household_id) values ('ZZZZZZ', $1)",
    params: (w) => [w.ashby.id],
    expected: REFUSED,
  },
  {
    name: "several codes looked up in one request",
    by: (w) => w.eve,
    sql: "insert into public.join_requests (invite_code) values ($1), ($2), ($3)",
    params: (w) => [wrongCode(w.ashby.invite_code), w.ashby.invite_code, w.crane.invite_code],
    expected: { error: "P0001" },
  },
  {
    name: "deleting one's own look-ups to start the count afresh",
    by: (w) => w.bob,
    sql: "delete from public.join_requests",
    expected: REFUSED,
  },
  {
    name: "rewriting one's own look-up",
    by: (w) => w.bob,
    sql: "update public.join_requests set household_id = $1",
    params: (w) => [w.crane.id],
    expected: REFUSED,
  },
  {
    name: "reading other people's look-ups",
    by: (w) => w.cat,
    sql: "select invite_code from public.join_requests",
    expected: NOTHING,
  },
  {
    name: "anon looking a code up",
    by: () => null,
    sql: REQUEST_JOIN,
    params: (w) => [w.ashby.invite_code],
    expected: REFUSED,
  },
  {
    name: "the creator deleting the household",
    by: (w) => w.ann,
    sql: "delete from public.households where id = $1",
    params: (w) => [w.ashby.id],
    expected: NOTHING,
  },
  {
    name: "creating a household in someone else's name",
    by: (w) => w.cat,
    sql: "insert into public.households (name, invite_code, created_by) values ('Forged', 'ZZZZZ2', $1)",
    params: (w) => [w.ann],
    expected: REFUSED,
  },
  {
    name: "reading another user's backup",
    by: (w) => w.cat,
    sql: PULL_BACKUP,
    params: (w) => [w.ann],
    expected: NOTHING,
  },
  {
    name: "overwriting another user's backup",
    by: (w) => w.cat,
    sql: UPSERT_BACKUP,
    params: (w) => [w.ann, { family: "gone" }],
    expected: REFUSED,
  },
  {
    name: "anon listing households",
    by: () => null,
    sql: "select name from public.households",
    expected: NOTHING,
  },
  {
    name: "anon finding a household by its code",
    by: () => null,
    sql: SELECT_BY_CODE,
    params: (w) => [w.ashby.invite_code],
    expected: NOTHING,
  },
  {
    name: "anon reading memberships",
    by: () => null,
    sql: "select * from public.household_members",
    expected: NOTHING,
  },
  {
    name: "anon reading the copies",
    by: () => null,
    sql: "select state from public.household_state",
    expected: NOTHING,
  },
  {
    name: "anon reading the backups",
    by: () => null,
    sql: "select state from public.user_backups",
    expected: NOTHING,
  },
  {
    name: "anon creating a household",
    by: () => null,
    sql: "insert into public.households (name, invite_code) values ('Anon', 'ZZZZZ3')",
    expected: REFUSED,
  },
  {
    name: "anon joining with the code",
    by: () => null,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.eve],
    expected: REFUSED,
  },
  {
    name: "anon writing a copy",
    by: () => null,
    sql: UPSERT_STATE,
    params: (w) => [w.ashby.id, { family: "anon" }, w.ann],
    expected: REFUSED,
  },
  {
    name: "anon writing a backup",
    by: () => null,
    sql: UPSERT_BACKUP,
    params: (w) => [w.ann, { family: "anon" }],
    expected: REFUSED,
  },
  {
    name: "anon deleting memberships",
    by: () => null,
    sql: "delete from public.household_members",
    expected: NOTHING,
  },
  {
    name: "anon calling a helper",
    by: () => null,
    sql: "select private.may_join_household($1)",
    params: (w) => [w.ashby.id],
    expected: REFUSED,
  },
];

describe("the attack catalogue", () => {
  let world: World;
  beforeEach(async () => {
    world = await makeWorld();
  });

  it.each(attacks)("refuses $name", async ({ by, lookedUp, sql, params, expected }) => {
    const attacker = by(world);
    if (lookedUp !== undefined && attacker !== null) {
      await as(attacker, () => db.query(REQUEST_JOIN, [lookedUp(world)]));
    }
    const before = await snapshot();
    const outcome = await attempt(attacker, sql, params?.(world) ?? []);
    // Rows name people by their ids; the table above names them as the world does.
    const names = new Map(Object.entries(world).flatMap(([name, id]) => (typeof id === "string" ? [[id, name]] : [])));
    const named = "rows" in outcome ? { ...outcome, rows: outcome.rows.map((row) => renamed(row, names)) } : outcome;
    expect(named).toEqual(expected);
    expect(await snapshot()).toEqual(before);
  });
});
