import { randomInt, randomUUID } from "node:crypto";
import { join } from "node:path";
import pg from "pg";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { applySqlFile, startTempCluster, type TempCluster } from "./local/tempCluster";

const AUTH_SQL = join(import.meta.dirname, "local", "auth.sql");
const SCHEMA_SQL = join(import.meta.dirname, "schema-v2.sql");
const ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

interface Household {
  id: string;
  name: string;
  invite_code: string;
}

type Outcome = { rows: unknown[]; count: number } | { error: string };

let cluster: TempCluster | undefined;
let db: pg.Client;

beforeAll(async () => {
  cluster = startTempCluster();
  db = await cluster.connect();
  for (let run = 0; run < 2; run++) {
    await applySqlFile(db, AUTH_SQL);
    await applySqlFile(db, SCHEMA_SQL);
  }
});

afterAll(async () => {
  await db?.end();
  cluster?.remove();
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
 * the caller (a user id, or null for the anonymous key), and the request headers (the invite code, if any).
 */
async function as<T>(user: string | null, work: () => Promise<T>, inviteCode?: string): Promise<T> {
  await db.query("begin");
  try {
    await db.query(user === null ? "set local role anon" : "set local role authenticated");
    const claims = user === null ? { role: "anon" } : { sub: user, role: "authenticated" };
    await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
    const headers = inviteCode === undefined ? {} : { "x-invite-code": inviteCode };
    await db.query("select set_config('request.headers', $1, true)", [JSON.stringify(headers)]);
    const result = await work();
    await db.query("commit");
    return result;
  } catch (error) {
    await db.query("rollback");
    throw error;
  }
}

async function attempt(user: string | null, sql: string, params: unknown[], inviteCode?: string): Promise<Outcome> {
  try {
    const result = await as(user, () => db.query(sql, params), inviteCode);
    return { rows: result.rows, count: result.rowCount ?? 0 };
  } catch (error) {
    if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.code };
    throw error;
  }
}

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
const PULL_STATE = "select state from public.household_state where household_id = $1";
const PULL_BACKUP = "select state from public.user_backups where user_id = $1";

function createHousehold(user: string, name: string, code = newCode()): Promise<Household> {
  return as(user, async () => {
    const inserted = await db.query<Household>(
      "insert into public.households (name, invite_code) values ($1, $2) returning *",
      [name, code],
    );
    const household = inserted.rows[0];
    if (household === undefined) throw new Error("no household returned");
    await db.query("insert into public.household_members (household_id, user_id, role) values ($1, $2, 'parent')", [
      household.id,
      user,
    ]);
    return household;
  });
}

function joinHousehold(user: string, code: string): Promise<Household[]> {
  return as(
    user,
    async () => {
      const found = await db.query<Household>(SELECT_BY_CODE, [code]);
      for (const household of found.rows) await db.query(UPSERT_MEMBER, [household.id, user]);
      return found.rows;
    },
    code,
  );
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

/** Everything in the four tables, read as the owner, to show that a refused request changed nothing. */
async function snapshot(): Promise<unknown> {
  const result = await db.query(`select
    (select coalesce(json_agg(t order by t.id), '[]') from public.households t) as households,
    (select coalesce(json_agg(t order by t.household_id, t.user_id), '[]') from public.household_members t) as members,
    (select coalesce(json_agg(t order by t.household_id), '[]') from public.household_state t) as states,
    (select coalesce(json_agg(t order by t.user_id), '[]') from public.user_backups t) as backups`);
  return result.rows[0];
}

describe("the script", () => {
  it("turns on row-level security for every table in the public schema", async () => {
    const result = await db.query(
      "select relname, relrowsecurity from pg_class where relnamespace = 'public'::regnamespace and relkind = 'r' order by relname",
    );
    expect(result.rows).toEqual([
      { relname: "household_members", relrowsecurity: true },
      { relname: "household_state", relrowsecurity: true },
      { relname: "households", relrowsecurity: true },
      { relname: "user_backups", relrowsecurity: true },
    ]);
  });

  it("gives every policy to authenticated alone", async () => {
    const result = await db.query(
      "select distinct roles::text[] as roles from pg_policies where schemaname = 'public'",
    );
    expect(result.rows).toEqual([{ roles: ["authenticated"] }]);
  });

  it("runs its helpers as their owner with an empty search path, out of reach of public and anon", async () => {
    const result = await db.query(`select p.proname, p.prosecdef, p.proconfig,
        has_function_privilege('anon', p.oid, 'execute') as anon,
        has_function_privilege('authenticated', p.oid, 'execute') as authenticated,
        exists (select 1 from aclexplode(p.proacl) a where a.grantee = 0) as public
      from pg_proc p where p.pronamespace = 'private'::regnamespace order by p.proname`);
    const helper = { prosecdef: true, proconfig: ['search_path=""'], anon: false, public: false };
    expect(result.rows).toEqual([
      { proname: "drop_abandoned_household", ...helper, authenticated: false },
      { proname: "is_household_member", ...helper, authenticated: true },
      { proname: "may_join_household", ...helper, authenticated: true },
      { proname: "request_invite_code", ...helper, authenticated: true },
    ]);
  });

  it("keeps the invitation count out of reach of the API roles", async () => {
    const result = await db.query(`select c.relrowsecurity,
        has_table_privilege('anon', c.oid, 'select, insert, update, delete') as anon,
        has_table_privilege('authenticated', c.oid, 'select, insert, update, delete') as authenticated
      from pg_class c where c.oid = 'private.member_invitations'::regclass`);
    expect(result.rows).toEqual([{ relrowsecurity: true, anon: false, authenticated: false }]);
    const ann = await newUser();
    const household = await createHousehold(ann, "Ashby");
    const insert = "insert into private.member_invitations (sent_by, household_id) values ($1, $2)";
    expect(await attempt(ann, insert, [ann, household.id])).toEqual({ error: "42501" });
    expect(await attempt(ann, "select * from private.member_invitations", [])).toEqual({ error: "42501" });
  });

  it("publishes household_state alone for live changes", async () => {
    const result = await db.query(
      "select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime'",
    );
    expect(result.rows).toEqual([{ schemaname: "public", tablename: "household_state" }]);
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
    const code = newCode();
    const created = await createHousehold(ann, "Ashby", code);
    expect(created).toMatchObject({ name: "Ashby", invite_code: code });
    expect((await db.query("select created_by from public.households where id = $1", [created.id])).rows).toEqual([
      { created_by: ann },
    ]);
    const found = await as(ann, async () => {
      const memberships = await db.query(
        "select household_id from public.household_members where user_id = $1 limit 1",
        [ann],
      );
      return (await db.query("select * from public.households where id = $1", [memberships.rows[0]?.household_id]))
        .rows;
    });
    expect(found).toEqual([created]);
  });

  it("joins with the exact code, and joining again keeps one membership with the role parent", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const household = await createHousehold(ann, "Ashby");
    expect(await joinHousehold(bob, household.invite_code)).toEqual([household]);
    await db.query("update public.household_members set role = 'guest' where user_id = $1", [bob]);
    expect(await joinHousehold(bob, household.invite_code)).toEqual([household]);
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
    expect(await joinHousehold(bob, household.invite_code)).toEqual([household]);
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

  it("backs up one's own document and restores the latest copy", async () => {
    const ann = await newUser();
    expect(await pullBackup(ann)).toEqual([]);
    await pushBackup(ann, { members: ["Ann"] });
    await pushBackup(ann, { members: ["Ann", "Ben"] });
    expect(await pullBackup(ann)).toEqual([{ state: { members: ["Ann", "Ben"] } }]);
  });

  it.each([
    ["a code already taken", "taken", "23505"],
    ["a letter O", "ABC23O", "23514"],
    ["a digit 1", "ABC231", "23514"],
    ["lower case", "abc234", "23514"],
    ["five characters", "ABC23", "23514"],
    ["seven characters", "ABC2345", "23514"],
  ])("refuses a household whose code has %s, naming invite_code in the message", async (_, code, expected) => {
    const ann = await newUser();
    const taken = await createHousehold(ann, "Ashby");
    const outcome = await as(ann, () =>
      db.query("insert into public.households (name, invite_code) values ('Other', $1) returning *", [
        code === "taken" ? taken.invite_code : code,
      ]),
    ).then(
      () => ({ code: "none", mentionsInviteCode: false }),
      (error: unknown) =>
        error instanceof pg.DatabaseError
          ? { code: error.code, mentionsInviteCode: error.message.includes("invite_code") }
          : { code: "not a database error", mentionsInviteCode: false },
    );
    expect(outcome).toEqual({ code: expected, mentionsInviteCode: true });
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
 * no copy yet, and belongs nowhere else.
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
  return { ann, bob, cat, dan, eve, ashby, crane, dell };
}

interface Attack {
  name: string;
  by: (w: World) => string | null;
  code?: (w: World) => string;
  sql: string;
  params?: (w: World) => unknown[];
  expected: Outcome;
}

const NOTHING: Outcome = { rows: [], count: 0 };
const REFUSED: Outcome = { error: "42501" };
const wrongCode = (code: string): string => code.replace(/^./, (c) => (c === "A" ? "B" : "A"));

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
    expected: NOTHING,
  },
  {
    name: "a pattern sent as the code matches nothing",
    by: (w) => w.eve,
    code: () => "%",
    sql: "select name from public.households where invite_code like '%' and id <> $1",
    params: (w) => [w.dell.id],
    expected: NOTHING,
  },
  {
    name: "a wrong code finds no household",
    by: (w) => w.eve,
    code: (w) => wrongCode(w.ashby.invite_code),
    sql: SELECT_BY_CODE,
    params: (w) => [wrongCode(w.ashby.invite_code)],
    expected: NOTHING,
  },
  {
    name: "joining with a wrong code adds no membership",
    by: (w) => w.eve,
    code: (w) => wrongCode(w.ashby.invite_code),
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
    code: (w) => w.crane.invite_code,
    sql: UPSERT_MEMBER,
    params: (w) => [w.ashby.id, w.cat],
    expected: REFUSED,
  },
  {
    name: "adding someone else with the right code",
    by: (w) => w.cat,
    code: (w) => w.ashby.invite_code,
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
    code: (w) => w.ashby.invite_code,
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
    code: (w) => w.ashby.invite_code,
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
    code: (w) => w.ashby.invite_code,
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

  it.each(attacks)("refuses $name", async ({ by, code, sql, params, expected }) => {
    const before = await snapshot();
    const outcome = await attempt(by(world), sql, params?.(world) ?? [], code?.(world));
    expect(outcome).toEqual(expected);
    expect(await snapshot()).toEqual(before);
  });
});
