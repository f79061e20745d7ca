// The household's calendar address in the schema: who may make, replace and turn it off, what members
// see, what is stored, and what the feed function's narrow look-up gives for each kind of token.

import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { type Outcome, useSchemaDatabase } from "./testDatabase";

const database = useSchemaDatabase();
const { run, newUser } = database;

/** A household created by `creator`, with `members` as members too and a stored copy. */
async function household(creator: string, name: string, members: string[] = []): Promise<string> {
  const inserted = await run(
    creator,
    "insert into public.households (name, invite_code) values ($1, 'AAAAAA') returning id",
    [name],
  );
  if (!("rows" in inserted)) throw new Error(inserted.error);
  const id = inserted.rows[0]?.id as string;
  for (const user of [creator, ...members]) {
    await database.db.query("insert into public.household_members (household_id, user_id) values ($1, $2)", [id, user]);
  }
  await database.db.query("insert into public.household_state (household_id, state) values ($1, $2)", [
    id,
    { family: name },
  ]);
  return id;
}

const CREATE = "select public.create_calendar_address($1, $2) as token";
const REMOVE = "select public.remove_calendar_address($1) as removed";
const IS_ON = "select public.calendar_address_on($1) as on";
const LOOK_UP = "select household_name, state, time_zone, allowed from private.family_calendar($1)";

const hashOf = (token: string) => createHash("sha256").update(token).digest();

async function create(user: string, id: string, zone = "Europe/Berlin"): Promise<string> {
  const outcome = await run(user, CREATE, [id, zone]);
  if (!("rows" in outcome)) throw new Error(outcome.error);
  return outcome.rows[0]?.token as string;
}

describe("the calendar address", () => {
  it("is made by the creator, stored only as a hash, and replaced or removed by the creator alone", async () => {
    const [ann, bob, cat] = [await newUser(), await newUser(), await newUser()];
    const ashby = await household(ann, "Ashby", [bob]);

    const token = await create(ann, ashby);
    expect(token).toMatch(/^[0-9a-f]{64}$/);
    const stored = await database.db.query("select * from private.calendar_feeds where household_id = $1", [ashby]);
    expect(stored.rows).toEqual([expect.objectContaining({ token_hash: hashOf(token), time_zone: "Europe/Berlin" })]);
    expect(JSON.stringify(stored.rows)).not.toContain(token);

    // Members see that it is on; a stranger learns nothing.
    expect(await run(bob, IS_ON, [ashby])).toEqual({ rows: [{ on: true }] });
    expect(await run(cat, IS_ON, [ashby])).toEqual({ rows: [{ on: false }] });

    const renewed = await create(ann, ashby);
    expect(renewed).not.toBe(token);
    expect(await run("functions", LOOK_UP, [hashOf(token)])).toEqual({ rows: [] });
    expect(await run("functions", LOOK_UP, [hashOf(renewed)])).toEqual({
      rows: [{ household_name: "Ashby", state: { family: "Ashby" }, time_zone: "Europe/Berlin", allowed: true }],
    });

    expect(await run(ann, REMOVE, [ashby])).toEqual({ rows: [{ removed: true }] });
    expect(await run(bob, IS_ON, [ashby])).toEqual({ rows: [{ on: false }] });
    expect(await run("functions", LOOK_UP, [hashOf(renewed)])).toEqual({ rows: [] });
  });

  it("refuses everyone but the creator, and any time zone it does not know", async () => {
    const [ann, bob, cat] = [await newUser(), await newUser(), await newUser()];
    const ashby = await household(ann, "Ashby", [bob]);
    const token = await create(ann, ashby);
    const before = await database.db.query("select * from private.calendar_feeds order by household_id");
    const attacks: [string, string, string, unknown[], Outcome][] = [
      ["a member who did not create it makes one", bob, CREATE, [ashby, "UTC"], { error: "42501" }],
      ["a stranger makes one", cat, CREATE, [ashby, "UTC"], { error: "42501" }],
      ["the anonymous key makes one", "anon", CREATE, [ashby, "UTC"], { error: "42501" }],
      ["a member turns it off", bob, REMOVE, [ashby], { error: "42501" }],
      ["a stranger turns it off", cat, REMOVE, [ashby], { error: "42501" }],
      [
        "SQL in the time zone",
        ann,
        CREATE,
        [ashby, "UTC'); delete from private.calendar_feeds; --"],
        { error: "22023" },
      ],
      ["a made-up time zone", ann, CREATE, [ashby, "Mars/Olympus"], { error: "22023" }],
      ["a member reads the stored hashes", bob, "select * from private.calendar_feeds", [], { error: "42501" }],
      ["a member calls the function's look-up", bob, LOOK_UP, [hashOf(token)], { error: "42501" }],
      [
        "a member saves stamps",
        bob,
        "select private.save_family_calendar_stamps($1, '{}')",
        [hashOf(token)],
        {
          error: "42501",
        },
      ],
      [
        "the function's role reads the table",
        "functions",
        "select * from private.calendar_feeds",
        [],
        { error: "42501" },
      ],
    ];
    for (const [name, who, sql, params, expected] of attacks) {
      expect(await run(who, sql, params), name).toEqual(expected);
    }
    expect((await database.db.query("select * from private.calendar_feeds order by household_id")).rows).toEqual(
      before.rows,
    );
  });

  it("gives the function only the household of the token it was handed", async () => {
    const [ann, cat] = [await newUser(), await newUser()];
    const [ashby, crane] = [await household(ann, "Ashby"), await household(cat, "Crane")];
    const [ashbyToken, craneToken] = [await create(ann, ashby), await create(cat, crane, "America/New_York")];
    expect(await run("functions", LOOK_UP, [hashOf(craneToken)])).toMatchObject({
      rows: [{ household_name: "Crane", state: { family: "Crane" } }],
    });
    for (const probe of [
      hashOf(`${ashbyToken.slice(0, 63)}${ashbyToken.endsWith("0") ? "1" : "0"}`),
      hashOf("' or 1=1 --"),
      Buffer.from(ashbyToken, "hex"),
      Buffer.alloc(0),
      hashOf(ashbyToken).subarray(0, 16),
    ]) {
      expect(await run("functions", LOOK_UP, [probe])).toEqual({ rows: [] });
    }
    // Stamps go to the token's own household only.
    await run("functions", "select private.save_family_calendar_stamps($1, $2)", [hashOf(craneToken), { x: 1 }]);
    const stamps = await database.db.query(
      "select household_id, event_stamps from private.calendar_feeds where household_id = any($1)",
      [[ashby, crane]],
    );
    expect(Object.fromEntries(stamps.rows.map((row) => [row.household_id, row.event_stamps]))).toEqual({
      [ashby]: {},
      [crane]: { x: 1 },
    });
    expect(
      await run("functions", "select private.save_family_calendar_stamps($1, '[1]')", [hashOf(craneToken)]),
    ).toEqual({
      error: "22023",
    });
  });

  it("allows 60 look-ups an hour per token, and none once the household or its creator is gone", async () => {
    const ann = await newUser();
    const ashby = await household(ann, "Ashby");
    const token = await create(ann, ashby);
    for (let i = 0; i < 60; i++) await run("functions", LOOK_UP, [hashOf(token)]);
    expect(await run("functions", LOOK_UP, [hashOf(token)])).toMatchObject({ rows: [{ state: null, allowed: false }] });
    await database.db.query("update private.calendar_feeds set window_started_at = now() - interval '61 minutes'");
    expect(await run("functions", LOOK_UP, [hashOf(token)])).toMatchObject({ rows: [{ allowed: true }] });

    // The creator's account going takes the address along: nobody else could turn it off.
    const bob = await newUser();
    const crane = await household(bob, "Crane", [ann]);
    const craneToken = await create(bob, crane);
    await database.db.query("delete from auth.users where id = $1", [bob]);
    expect(await run("functions", LOOK_UP, [hashOf(craneToken)])).toEqual({ rows: [] });

    await database.db.query("delete from public.households where id = $1", [ashby]);
    expect(await run("functions", LOOK_UP, [hashOf(token)])).toEqual({ rows: [] });
    expect(
      (
        await database.db.query("select count(*)::int as n from private.calendar_feeds where household_id = $1", [
          ashby,
        ])
      ).rows,
    ).toEqual([{ n: 0 }]);
  });
});
