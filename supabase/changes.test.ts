// The household's change path in the schema: applying one change to a document, pushing batches of
// changes with the clash rule, the rows other devices follow, and what members, strangers and malformed
// batches can and cannot do.

import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useSchemaDatabase } from "./testDatabase";

interface ChangeCase {
  name: string;
  doc: unknown;
  change: unknown;
  result: unknown;
}

const CASES = JSON.parse(readFileSync(join(import.meta.dirname, "changes.cases.json"), "utf8")) as ChangeCase[];

const database = useSchemaDatabase();
const { run, newUser } = database;

/** A household created by `creator` with `members`, and its first copy written whole (version 1). */
async function household(creator: string, members: string[], state: object): Promise<string> {
  const inserted = await run(
    creator,
    "insert into public.households (name, invite_code) values ('Ashby', 'AAAAAA') returning id",
  );
  if (!("rows" in inserted)) throw new Error(inserted.error);
  const id = inserted.rows[0]?.id as string;
  for (const user of [creator, ...members]) {
    await database.db.query("insert into public.household_members (household_id, user_id) values ($1, $2)", [id, user]);
  }
  await database.db.query("insert into public.household_state (household_id, state) values ($1, $2)", [id, state]);
  return id;
}

/** A device's clock reading `offset` ms from now. */
const clock = (device: string, offset = 0, counter = 0) =>
  `${Date.now() + offset}-${String(counter).padStart(4, "0")}-${device}`;

const set = (path: string[], value: unknown, at: string, seen: number) => ({ path, value, at, seen });
const del = (path: string[], at: string, seen: number, group?: string) => ({
  path,
  delete: true,
  at,
  seen,
  ...(group !== undefined && { group }),
});

const PUSH = "select public.push_household_changes($1, $2, $3, $4) as result";

async function push(
  user: string,
  id: string,
  device: string,
  changes: unknown,
  batch: string = randomUUID(),
): Promise<Record<string, unknown> | { error: string }> {
  const outcome = await run(user, PUSH, [id, device, batch, JSON.stringify(changes)]);
  return "rows" in outcome ? (outcome.rows[0]?.result as Record<string, unknown>) : outcome;
}

async function stored(id: string): Promise<{ state: Record<string, unknown>; version: number }> {
  const result = await database.db.query(
    "select state, version::int from public.household_state where household_id = $1",
    [id],
  );
  return result.rows[0];
}

async function changeRows(id: string): Promise<Record<string, unknown>[]> {
  const result = await database.db.query(
    `select version::int, batch, device, author, changes, whole from public.household_changes
     where household_id = $1 order by version`,
    [id],
  );
  return result.rows;
}

describe("one change applied to a document", () => {
  it.each(CASES)("$name", async ({ doc, change, result }) => {
    const applied = await database.db.query("select private.apply_change($1, $2) as doc", [doc, change]);
    expect(applied.rows[0]?.doc).toEqual(result);
  });
});

describe("pushing changes", () => {
  it("applies a batch in order, bumps the version once and records the effective changes", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { chores: [{ id: "c1", name: "Dishes" }], settings: {} });
    const at = clock("ann");
    const changes = [
      set(["chores", "c1", "name"], "Washing up", at, 1),
      set(["chores", "c2"], { id: "c2", name: "Bins" }, at, 1),
      set(["settings", "currency"], "EUR", at, 1),
      del(["chores", "c9"], at, 1),
      set(["chores", "c1", "name"], "Dishes again", at, 1),
    ];
    const batch = randomUUID();
    expect(await push(bob, id, "bob", changes, batch)).toEqual({ version: 2, rejected: [] });
    expect(await stored(id)).toEqual({
      version: 2,
      state: {
        chores: [
          { id: "c1", name: "Dishes again" },
          { id: "c2", name: "Bins" },
        ],
        settings: { currency: "EUR" },
      },
    });
    // The first copy is a whole row; the delete of what was not there takes no place in the batch's row.
    expect(await changeRows(id)).toEqual([
      { version: 1, batch: null, device: null, author: null, changes: [], whole: true },
      {
        version: 2,
        batch,
        device: "bob",
        author: bob,
        whole: false,
        changes: [0, 1, 2, 4].map((index) => {
          const { seen: _, ...effective } = changes[index] as { seen: number };
          return effective;
        }),
      },
    ]);
    const writer = await database.db.query("select updated_by from public.household_state where household_id = $1", [
      id,
    ]);
    expect(writer.rows).toEqual([{ updated_by: bob }]);
  });

  it("answers a batch already recorded with its version, changing nothing", async () => {
    const ann = await newUser();
    const id = await household(ann, [], { n: 0 });
    const batch = randomUUID();
    expect(await push(ann, id, "ann", [set(["n"], 1, clock("ann"), 1)], batch)).toEqual({ version: 2, rejected: [] });
    expect(await push(ann, id, "ann", [set(["n"], 2, clock("ann", 1), 1)], batch)).toEqual({
      version: 2,
      duplicate: true,
      rejected: [],
    });
    expect(await stored(id)).toEqual({ version: 2, state: { n: 1 } });
    expect(await changeRows(id)).toHaveLength(2);
  });

  it("refuses a household with no copy yet", async () => {
    const ann = await newUser();
    const created = await run(
      ann,
      "insert into public.households (name, invite_code) values ('A', 'AAAAAA') returning id",
    );
    if (!("rows" in created)) throw new Error(created.error);
    const id = created.rows[0]?.id as string;
    await database.db.query("insert into public.household_members (household_id, user_id) values ($1, $2)", [id, ann]);
    expect(await push(ann, id, "ann", [set(["n"], 1, clock("ann"), 0)])).toEqual({ error: "P0002" });
  });

  it("makes a row for a batch whose every change was refused, so that versions stay dense", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { goals: [] });
    const refused = await push(bob, id, "bob", [set(["goals", "g1", "name"], "Bike", clock("bob"), 1)]);
    expect(refused).toEqual({ version: 2, rejected: [{ path: ["goals", "g1", "name"], gone: true }] });
    expect((await changeRows(id)).map((row) => [row.version, row.changes])).toEqual([
      [1, []],
      [2, []],
    ]);
  });
});

describe("the clash rule", () => {
  it("finds no clash where two devices set the same value, as both do for a value they compute", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { goals: [{ id: "g1", progress: 0 }] });
    const path = ["goals", "g1", "progress"];
    await push(ann, id, "ann", [set(path, 50, clock("ann"), 1)]);
    for (const at of [clock("bob", -1000), clock("bob", 1000)]) {
      expect(await push(bob, id, "bob", [set(path, 50, at, 1)])).toMatchObject({ rejected: [] });
      expect((await changeRows(id)).at(-1)?.changes).toEqual([]);
    }
  });

  it("keeps the later of two edits of one field that did not see each other, and tells the loser", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { goals: [{ id: "g1", name: "Bike" }] });
    const path = ["goals", "g1", "name"];
    const annAt = clock("ann", -1000);
    expect(await push(ann, id, "ann", [set(path, "Red bike", annAt, 1)])).toEqual({ version: 2, rejected: [] });

    // Bo's edit was made earlier, without seeing Ann's: the cloud keeps Ann's and says so.
    expect(await push(bob, id, "bob", [set(path, "Blue bike", clock("bob", -2000), 1)])).toEqual({
      version: 3,
      rejected: [{ path, value: "Red bike", by: "ann" }],
    });
    expect((await stored(id)).state).toEqual({ goals: [{ id: "g1", name: "Red bike" }] });

    // A later edit that did not see Ann's wins, and its row names the edit it replaced.
    const bobAt = clock("bob", 1500);
    expect(await push(bob, id, "bob", [set(path, "Green bike", bobAt, 1)])).toEqual({ version: 4, rejected: [] });
    expect((await changeRows(id)).at(-1)?.changes).toEqual([
      { path, value: "Green bike", at: bobAt, replaced: { device: "ann", at: annAt } },
    ]);

    // Edits that saw the last one, and a device's own edits, are no clash whatever their clocks.
    expect(await push(ann, id, "ann", [set(path, "Bike", clock("ann", -9000), 4)])).toEqual({
      version: 5,
      rejected: [],
    });
    expect(await push(ann, id, "ann", [set(path, "Old bike", clock("ann", -9999), 1)])).toEqual({
      version: 6,
      rejected: [],
    });
    // Another field of the same record never clashes.
    expect(await push(bob, id, "bob", [set(["goals", "g1", "note"], "x", clock("bob", -99999), 1)])).toEqual({
      version: 7,
      rejected: [],
    });
    expect((await stored(id)).state).toEqual({ goals: [{ id: "g1", name: "Old bike", note: "x" }] });
  });

  it("brings a deleted record back with its group when another device edits it without seeing the delete", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const doc = {
      chores: [{ id: "c1", name: "Dishes", points: 2 }],
      choreLog: [
        { id: "l1", choreId: "c1", points: 2 },
        { id: "l2", choreId: "c1", points: 2 },
        { id: "l3", choreId: "c0", points: 1 },
      ],
    };
    const id = await household(ann, [bob], doc);
    const annAt = clock("ann");
    const deletes = [
      del(["chores", "c1"], annAt, 1, "g"),
      del(["choreLog", "l1"], annAt, 1, "g"),
      del(["choreLog", "l2"], annAt, 1, "g"),
    ];
    expect(await push(ann, id, "ann", deletes)).toEqual({ version: 2, rejected: [] });
    expect((await stored(id)).state).toEqual({ chores: [], choreLog: [{ id: "l3", choreId: "c0", points: 1 }] });

    const bobAt = clock("bob", -60_000);
    expect(await push(bob, id, "bob", [set(["chores", "c1", "name"], "Washing up", bobAt, 1)])).toEqual({
      version: 3,
      rejected: [],
    });
    expect((await stored(id)).state).toEqual({
      chores: [{ id: "c1", name: "Washing up", points: 2 }],
      choreLog: [doc.choreLog[2], doc.choreLog[0], doc.choreLog[1]],
    });
    // Other devices receive the records brought back as sets before the edit, each placed where it landed.
    expect((await changeRows(id)).at(-1)?.changes).toEqual([
      { path: ["chores", "c1"], value: doc.chores[0], at: bobAt, after: null },
      { path: ["choreLog", "l1"], value: doc.choreLog[0], at: bobAt, after: "l3" },
      { path: ["choreLog", "l2"], value: doc.choreLog[1], at: bobAt, after: "l1" },
      { path: ["chores", "c1", "name"], value: "Washing up", at: bobAt },
    ]);

    // Once brought back, it can be deleted again by someone who has seen the edit.
    expect(await push(ann, id, "ann", [del(["chores", "c1"], clock("ann", 1), 3)])).toEqual({
      version: 4,
      rejected: [],
    });
  });

  it("brings back a record deleted with the one around it when a nested record is edited", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const goal = { id: "g1", milestones: [{ id: "m1", done: false }] };
    const id = await household(ann, [bob], { goals: [goal] });
    await push(ann, id, "ann", [del(["goals", "g1"], clock("ann"), 1)]);
    expect(
      await push(bob, id, "bob", [set(["goals", "g1", "milestones", "m1", "done"], true, clock("bob"), 1)]),
    ).toEqual({
      version: 3,
      rejected: [],
    });
    expect((await stored(id)).state).toEqual({ goals: [{ id: "g1", milestones: [{ id: "m1", done: true }] }] });
  });

  it("refuses a delete, with its whole group, of a record another device edited unseen", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const doc = { chores: [{ id: "c1", name: "Dishes" }], choreLog: [{ id: "l1", choreId: "c1" }] };
    const id = await household(ann, [bob], doc);
    expect(await push(bob, id, "bob", [set(["chores", "c1", "name"], "Washing up", clock("bob"), 1)])).toEqual({
      version: 2,
      rejected: [],
    });
    const annAt = clock("ann", 5000);
    const group = [del(["chores", "c1"], annAt, 1, "g"), del(["choreLog", "l1"], annAt, 1, "g")];
    expect(await push(ann, id, "ann", group)).toEqual({
      version: 3,
      rejected: [
        { path: ["chores", "c1"], value: { id: "c1", name: "Washing up" }, after: null, by: "bob" },
        { path: ["choreLog", "l1"], value: { id: "l1", choreId: "c1" }, after: null },
      ],
    });
    expect((await stored(id)).state).toEqual({ ...doc, chores: [{ id: "c1", name: "Washing up" }] });

    // Having seen the edit, the same delete goes through, group and all.
    expect(
      await push(
        ann,
        id,
        "ann",
        group.map((change) => ({ ...change, seen: 3 })),
      ),
    ).toEqual({
      version: 4,
      rejected: [],
    });
    expect((await stored(id)).state).toEqual({ chores: [], choreLog: [] });
  });

  it("lets the later of an edit and a delete of one member stand", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { settings: { theme: "light" } });
    const path = ["settings", "theme"];
    await push(ann, id, "ann", [set(path, "dark", clock("ann"), 1)]);
    expect(await push(bob, id, "bob", [del(path, clock("bob", -1000), 1)])).toEqual({
      version: 3,
      rejected: [{ path, value: "dark", by: "ann" }],
    });
    expect(await push(bob, id, "bob", [del(path, clock("bob", 1000), 1)])).toEqual({ version: 4, rejected: [] });
    expect((await stored(id)).state).toEqual({ settings: {} });
  });

  it("refuses an edit inside a record that is gone with nothing to bring it back", async () => {
    const ann = await newUser();
    const id = await household(ann, [], { goals: [] });
    expect(
      await push(ann, id, "ann", [set(["goals", "g9", "milestones", "m1", "done"], true, clock("ann"), 1)]),
    ).toEqual({
      version: 2,
      rejected: [{ path: ["goals", "g9", "milestones", "m1", "done"], gone: true }],
    });
  });
});

describe("attacks on the change path", () => {
  it("refuses anyone who is not a member now, and a member naming another household", async () => {
    const [ann, bob, cat, dan] = [await newUser(), await newUser(), await newUser(), await newUser()];
    const ashby = await household(ann, [bob], { n: 0 });
    const other = await household(cat, [], { n: 0 });
    // Ann removes Bob; a stranger, the anonymous key and Ann aiming at Cat's household are refused too.
    expect(await run(ann, "delete from public.household_members where user_id = $1", [bob])).toEqual({ rows: [] });
    for (const [who, target] of [
      [bob, ashby],
      [dan, ashby],
      ["anon", ashby],
      [ann, other],
    ] as const) {
      expect(await push(who, target, "dev", [set(["n"], 1, clock("dev"), 1)])).toEqual({ error: "42501" });
    }
    expect(await stored(ashby)).toEqual({ version: 1, state: { n: 0 } });
    expect(await stored(other)).toEqual({ version: 1, state: { n: 0 } });
  });

  it("takes paths as names within the caller's copy, whatever they spell", async () => {
    const [ann, cat] = [await newUser(), await newUser()];
    const ashby = await household(ann, [], { n: 0 });
    const other = await household(cat, [], { n: 0 });
    const tricks = [other, "household_state", "'); delete from public.household_changes; --", "{n}", "..", "$1"];
    const changes = tricks.map((segment) => set([segment], segment, clock("ann"), 1));
    expect(await push(ann, ashby, "ann", changes)).toEqual({ version: 2, rejected: [] });
    expect((await stored(ashby)).state).toEqual({ n: 0, ...Object.fromEntries(tricks.map((s) => [s, s])) });
    expect(await stored(other)).toEqual({ version: 1, state: { n: 0 } });
    expect(await changeRows(other)).toHaveLength(1);
  });

  it("clamps a clock set far ahead, so that it cannot win every clash to come", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { name: "Bike" });
    const forged = clock("ann", 24 * 3600_000);
    expect(await push(ann, id, "ann", [set(["name"], "Ann's", forged, 1)])).toEqual({ version: 2, rejected: [] });
    const recorded = (await changeRows(id)).at(-1)?.changes as { at: string }[];
    expect(Number(recorded[0]?.at.slice(0, 13))).toBeLessThanOrEqual(Date.now());
    expect(recorded[0]?.at.slice(13)).toBe(forged.slice(13));
    // Bob's honest edit a little later, without seeing Ann's, wins.
    expect(await push(bob, id, "bob", [set(["name"], "Bob's", clock("bob", 1000), 1)])).toEqual({
      version: 3,
      rejected: [],
    });
  });

  it("takes a seen beyond the current version as the current version", async () => {
    const [ann, bob] = [await newUser(), await newUser()];
    const id = await household(ann, [bob], { name: "Bike" });
    await push(ann, id, "ann", [set(["name"], "Ann's", clock("ann"), 1)]);
    const huge = [set(["name"], "Bob's", clock("bob", -5000), Number.MAX_SAFE_INTEGER)];
    expect(await push(bob, id, "bob", huge)).toEqual({ version: 3, rejected: [] });
    // A seen the database cannot count is malformed.
    const beyond = `[{"path":["name"],"value":1,"at":"${clock("bob")}","seen":1e30}]`;
    expect(await run(bob, PUSH, [id, "bob", randomUUID(), beyond])).toEqual({ error: "22023" });
  });

  const path = ["n"];
  const at = clock("dev");
  const ok = set(path, 1, at, 0);
  it.each([
    ["changes that are not a list", ok],
    ["no changes", []],
    ["2,001 changes", Array.from({ length: 2001 }, () => ok)],
    ["more than 2 MiB", [set(path, "x".repeat(2 * 1024 * 1024), at, 0)]],
    ["a change that is not an object", [ok, "n"]],
    [
      "a path of nine segments",
      [
        set(
          Array.from({ length: 9 }, (_, i) => `s${i}`),
          1,
          at,
          0,
        ),
      ],
    ],
    ["an empty path", [set([], 1, at, 0)]],
    ["a path that is a string", [{ ...ok, path: "n" }]],
    ["an empty segment", [set(["n", ""], 1, at, 0)]],
    ["a segment of 201 characters", [set(["x".repeat(201)], 1, at, 0)]],
    ["a segment that is a number", [{ ...ok, path: ["goals", 0] }]],
    ["both a value and a delete", [{ ...ok, delete: true }]],
    ["neither a value nor a delete", [{ path, at, seen: 0 }]],
    ["delete: false", [{ path, delete: false, at, seen: 0 }]],
    ["a group on a set", [{ ...ok, group: "g" }]],
    ["a member it does not know", [{ ...ok, version: 9 }]],
    ["a clock of another form", [{ ...ok, at: "yesterday" }]],
    ["a clock that is a number", [{ ...ok, at: Date.now() }]],
    ["seen as text", [{ ...ok, seen: "1" }]],
    ["a negative seen", [{ ...ok, seen: -1 }]],
    ["a fractional seen", [{ ...ok, seen: 1.5 }]],
    ["a record whose id is not its path's", [set(["list", "r1"], { id: "r2" }, at, 0)]],
  ])("refuses %s as malformed, changing nothing", async (_, changes) => {
    const ann = await newUser();
    const id = await household(ann, [], { n: 0, list: [] });
    expect(await push(ann, id, "dev", changes)).toEqual({ error: "22023" });
    expect(await stored(id)).toEqual({ version: 1, state: { n: 0, list: [] } });
  });

  it.each([
    ["an empty device id", ""],
    ["a device id of 65 characters", "d".repeat(65)],
    ["a device id with other characters", "dev/1"],
  ])("refuses %s", async (_, device) => {
    const ann = await newUser();
    const id = await household(ann, [], { n: 0 });
    expect(await push(ann, id, device, [set(["n"], 1, clock("dev"), 0)])).toEqual({ error: "22023" });
  });

  it("lets members read their household's rows and nobody write them", async () => {
    const [ann, cat] = [await newUser(), await newUser()];
    const id = await household(ann, [], { n: 0 });
    await push(ann, id, "ann", [set(["n"], 1, clock("ann"), 1)]);
    const read = "select version::int from public.household_changes where household_id = $1 order by version";
    expect(await run(ann, read, [id])).toEqual({ rows: [{ version: 1 }, { version: 2 }] });
    expect(await run(cat, read, [id])).toEqual({ rows: [] });
    for (const sql of [
      "insert into public.household_changes (household_id, version, changes) values ($1, 3, '[]')",
      "update public.household_changes set changes = '[]' where household_id = $1",
      "delete from public.household_changes where household_id = $1",
      // The stamps are the function's own.
      "update public.household_state set stamps = '{}' where household_id = $1",
    ]) {
      expect(await run(ann, sql, [id]), sql).toEqual({ error: "42501" });
    }
    expect(await changeRows(id)).toHaveLength(2);
  });

  it("records an older app's whole write as a whole row, in the version it made", async () => {
    const ann = await newUser();
    const id = await household(ann, [], { n: 0 });
    await push(ann, id, "ann", [set(["n"], 1, clock("ann"), 1)]);
    expect(
      await run(
        ann,
        "update public.household_state set state = $2, updated_by = $3 where household_id = $1 and version = 2",
        [id, { n: 5 }, ann],
      ),
    ).toEqual({ rows: [] });
    expect((await changeRows(id)).at(-1)).toEqual({
      version: 3,
      batch: null,
      device: null,
      author: ann,
      changes: [],
      whole: true,
    });
    // Changes pushed after it build on the whole copy.
    expect(await push(ann, id, "ann", [set(["m"], 1, clock("ann"), 3)])).toEqual({ version: 4, rejected: [] });
    expect((await stored(id)).state).toEqual({ n: 5, m: 1 });
  });

  it("keeps the newest 500 versions of rows", async () => {
    const ann = await newUser();
    const id = await household(ann, [], { n: 0 });
    const many = await run(
      ann,
      `select count(*)::int as pushed from generate_series(1, 520) i
       cross join lateral public.push_household_changes($1, 'ann', gen_random_uuid(),
         jsonb_build_array(jsonb_build_object('path', '["n"]'::jsonb, 'value', i, 'at', $2::text, 'seen', i)))`,
      [id, clock("ann")],
    );
    expect(many).toEqual({ rows: [{ pushed: 520 }] });
    const kept = await database.db.query(
      "select count(*)::int as rows, min(version)::int as oldest, max(version)::int as newest from public.household_changes where household_id = $1",
      [id],
    );
    expect(kept.rows).toEqual([{ rows: 500, oldest: 22, newest: 521 }]);
    expect(await stored(id)).toEqual({ version: 521, state: { n: 520 } });
  });
});
