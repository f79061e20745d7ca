// Live changes of household_state through the unmodified supabase-js realtime client against localcloud:
// members hear each other's writes, and nobody else hears anything.

import { randomUUID } from "node:crypto";
import { connect } from "node:net";
import type { RealtimeChannel, RealtimePostgresChangesPayload, SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { type LocalCloud, startLocalCloud } from "../launch";
import { newClient, type SignedIn, signIn } from "./clients";

type StateRow = { household_id: string; state: unknown; updated_by: string | null };
type Change = RealtimePostgresChangesPayload<StateRow>;

// How long a listener that should hear nothing is given to hear it anyway, after the listeners that should
// hear the same change have heard it.
const QUIET_MS = 400;

let cloud: LocalCloud;
// Clients that opened channels, closed before the cloud stops so that none keeps reconnecting.
const listening = new Set<SupabaseClient>();

beforeAll(async () => {
  cloud = await startLocalCloud();
});

afterAll(async () => {
  await Promise.all([...listening].map((client) => client.removeAllChannels()));
  await cloud?.stop();
});

const ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
function newCode(): string {
  return Array.from({ length: 6 }, () => ALPHABET[Math.floor(Math.random() * ALPHABET.length)]).join("");
}

/** A household created by the first user, with all of them as members. */
async function household(...members: SignedIn[]): Promise<string> {
  const rows = await cloud.sql<{ id: string }>(
    "insert into public.households (name, invite_code, created_by) values ('Test', $1, $2) returning id",
    [newCode(), members[0]?.userId],
  );
  const id = rows[0]?.id;
  if (id === undefined) throw new Error("no household");
  for (const member of members) {
    await cloud.sql("insert into public.household_members (household_id, user_id) values ($1, $2)", [
      id,
      member.userId,
    ]);
  }
  return id;
}

interface Listener {
  channel: RealtimeChannel;
  changes: Change[];
}

/** Subscribes as the app does, resolving once the server confirms the join. */
function listen(user: Pick<SignedIn, "client">, householdId: string): Promise<Listener> {
  const changes: Change[] = [];
  listening.add(user.client);
  const channel = user.client
    .channel(`household_state:${householdId}`)
    .on<StateRow>(
      "postgres_changes",
      { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${householdId}` },
      (change) => changes.push(change),
    );
  return new Promise((resolve, reject) => {
    channel.subscribe((status, error) => {
      if (status === "SUBSCRIBED") resolve({ channel, changes });
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(error ?? new Error(status));
    });
  });
}

async function writeState(user: SignedIn, householdId: string, state: unknown): Promise<void> {
  const { error } = await user.client
    .from("household_state")
    .upsert({ household_id: householdId, state, updated_by: user.userId }, { onConflict: "household_id" });
  expect(error).toBeNull();
}

async function until(condition: () => boolean, what: string): Promise<void> {
  for (let waited = 0; waited < 5000; waited += 20) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const quiet = () => new Promise((resolve) => setTimeout(resolve, QUIET_MS));

describe("household_state changes", () => {
  it("reach every member of the household with the whole row, and nobody outside it", async () => {
    const [ann, ben, cat] = await Promise.all([signIn(cloud), signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const elsewhere = await household(cat);
    const [annHears, benHears, catHears, catSnoops] = await Promise.all([
      listen(ann, home),
      listen(ben, home),
      listen(cat, elsewhere),
      // A stranger who knows the household's id may subscribe, but the row is not theirs to read.
      listen({ client: cat.client }, home),
    ]);

    await writeState(ann, home, { members: [{ name: "Ann" }], version: 1 });
    await until(() => annHears.changes.length === 1 && benHears.changes.length === 1, "the first write");
    await writeState(ben, home, { members: [{ name: "Ann" }, { name: "Ben" }], version: 2 });
    await until(() => annHears.changes.length === 2 && benHears.changes.length === 2, "the second write");
    await quiet();

    expect(benHears.changes[0]).toMatchObject({
      schema: "public",
      table: "household_state",
      eventType: "INSERT",
      new: { household_id: home, state: { members: [{ name: "Ann" }], version: 1 }, updated_by: ann.userId },
      errors: null,
    });
    expect(annHears.changes[1]).toMatchObject({
      eventType: "UPDATE",
      new: { household_id: home, state: { version: 2 }, updated_by: ben.userId },
      old: { household_id: home },
    });
    expect(Date.parse(annHears.changes[1]?.commit_timestamp ?? "")).not.toBeNaN();
    expect(catHears.changes).toEqual([]);
    expect(catSnoops.changes).toEqual([]);

    // A deleted row can no longer be read: members hear its key only, and only those who could read it.
    await cloud.sql("delete from public.household_state where household_id = $1", [home]);
    await until(() => benHears.changes.length === 3, "the delete");
    expect(benHears.changes[2]).toMatchObject({ eventType: "DELETE", new: {}, old: { household_id: home } });
    await quiet();
    expect(catSnoops.changes).toEqual([]);
  });

  it("of one household's delete reach no signed-in stranger, whatever the stranger subscribed to", async () => {
    const [ann, eve] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann);
    await household(eve);
    const annHears = await listen(ann, home);
    const eveHearsAll: Change[] = [];
    listening.add(eve.client);
    await new Promise<void>((resolve, reject) =>
      eve.client
        .channel("everything")
        .on<StateRow>("postgres_changes", { event: "*", schema: "public", table: "household_state" }, (change) =>
          eveHearsAll.push(change),
        )
        .subscribe((status, error) => {
          if (status === "SUBSCRIBED") resolve();
          else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(error ?? new Error(status));
        }),
    );

    await writeState(ann, home, { version: 1 });
    await until(() => annHears.changes.length === 1, "the write");
    await cloud.sql("delete from public.household_state where household_id = $1", [home]);
    await until(() => annHears.changes.length === 2, "the delete");
    await quiet();
    expect(eveHearsAll).toEqual([]);
  });

  it("arrive in the order written, ending with the last write", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const benHears = await listen(ben, home);
    for (let version = 1; version <= 20; version++) await writeState(ann, home, { version });

    // Deletes aside, each change carries the whole row.
    const versionOf = (change: Change | undefined) =>
      ((change?.new as StateRow | undefined)?.state as { version?: number })?.version;
    await until(() => versionOf(benHears.changes.at(-1)) === 20, "the last write");
    const versions = benHears.changes.map((change) => versionOf(change) ?? 0);
    expect(versions).toEqual([...versions].sort((a, b) => a - b));
  });

  it("stop reaching a member whose membership was deleted", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const [annHears, benHears] = await Promise.all([listen(ann, home), listen(ben, home)]);

    const left = await ben.client.from("household_members").delete().eq("household_id", home).eq("user_id", ben.userId);
    expect(left.error).toBeNull();
    await writeState(ann, home, { version: 1 });
    await until(() => annHears.changes.length === 1, "the write");
    await quiet();
    expect(benHears.changes).toEqual([]);
  });

  it("stop reaching a member at once when the household's creator removes them", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const [annHears, benHears] = await Promise.all([listen(ann, home), listen(ben, home)]);
    await writeState(ann, home, { version: 1 });
    await until(() => benHears.changes.length === 1, "the write before the removal");

    const removed = await ann.client
      .from("household_members")
      .delete()
      .eq("household_id", home)
      .eq("user_id", ben.userId)
      .select("user_id");
    expect(removed).toMatchObject({ error: null, data: [{ user_id: ben.userId }] });
    await writeState(ann, home, { version: 2 });
    await until(() => annHears.changes.length === 2, "the write after the removal");
    await quiet();
    expect(benHears.changes).toHaveLength(1);
  });

  it("stop reaching a member who signed out", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const [annHears, benHears] = await Promise.all([listen(ann, home), listen(ben, home)]);

    await writeState(ann, home, { version: 1 });
    await until(() => benHears.changes.length === 1, "the write before signing out");
    // Signing out pushes the API key as the channel's token: the anonymous role may read no household.
    expect((await ben.client.auth.signOut()).error).toBeNull();
    await writeState(ann, home, { version: 2 });
    await until(() => annHears.changes.length === 2, "the write after signing out");
    await quiet();
    expect(benHears.changes).toHaveLength(1);
  });

  it("stop reaching a member whose session ended, though the token has not expired", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const [annHears, benHears] = await Promise.all([listen(ann, home), listen(ben, home)]);
    await cloud.sql("delete from auth.sessions where user_id = $1", [ben.userId]);
    await writeState(ann, home, { version: 1 });
    await until(() => annHears.changes.length === 1, "the write");
    await quiet();
    expect(benHears.changes).toEqual([]);
  });

  it("refuse a join whose token is not ours", async () => {
    const ann = await signIn(cloud);
    const home = await household(ann);
    const forged = `${ann.session.access_token.slice(0, -4)}AAAA`;
    const stranger = newClient(cloud);
    await stranger.realtime.setAuth(forged);
    await expect(listen({ client: stranger }, home)).rejects.toThrow("Invalid JWT");
  });

  it("end with the channel when it is removed", async () => {
    const ann = await signIn(cloud);
    const home = await household(ann);
    const annHears = await listen(ann, home);
    expect(await ann.client.removeChannel(annHears.channel)).toBe("ok");
    await writeState(ann, home, { version: 1 });
    await quiet();
    expect(annHears.changes).toEqual([]);
  });
});

describe("subscribers outside a household", () => {
  /** Subscribes to every change of household_state, as a stranger might. */
  function listenToAll(user: SignedIn): Promise<Change[]> {
    const changes: Change[] = [];
    listening.add(user.client);
    return new Promise((resolve, reject) =>
      user.client
        .channel(`everything-${randomUUID()}`)
        .on<StateRow>("postgres_changes", { event: "*", schema: "public", table: "household_state" }, (change) =>
          changes.push(change),
        )
        .subscribe((status, error) => {
          if (status === "SUBSCRIBED") resolve(changes);
          else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(error ?? new Error(status));
        }),
    );
  }

  it("cost no read-back of a changed row, where a member's subscription does", async () => {
    // Every read-back checks row-level security as its reader: a further policy that lets everything through
    // notes who was checked.
    await cloud.sql("create schema if not exists read_back_test");
    await cloud.sql("create table if not exists read_back_test.checked (reader uuid)");
    await cloud.sql(`create or replace function read_back_test.note() returns boolean
      language plpgsql volatile security definer set search_path = ''
      as $$ begin insert into read_back_test.checked values (auth.uid()); return true; end $$`);
    await cloud.sql("grant usage on schema read_back_test to authenticated");
    await cloud.sql(`create policy "read-back test" on public.household_state as restrictive for select
      to authenticated using (read_back_test.note())`);
    try {
      const [ann, ...strangers] = await Promise.all([signIn(cloud), signIn(cloud), signIn(cloud), signIn(cloud)]);
      const home = await household(ann);
      await household(strangers[0] as SignedIn); // one of them belongs to another household
      const annHears = await listen(ann, home);
      const heardByStrangers = await Promise.all(
        strangers.flatMap((stranger) => [listenToAll(stranger), listen(stranger, home).then((l) => l.changes)]),
      );
      // Written as the superuser, which row-level security does not check.
      for (const version of [1, 2, 3]) {
        await cloud.sql(
          "insert into public.household_state (household_id, state) values ($1, $2) " +
            "on conflict (household_id) do update set state = excluded.state",
          [home, { version }],
        );
        await until(() => annHears.changes.length === version, `the member's change ${version}`);
      }
      await quiet();
      const checked = await cloud.sql<{ reader: string }>("select distinct reader::text from read_back_test.checked");
      expect(checked.map((row) => row.reader)).toEqual([ann.userId]);
      expect(heardByStrangers.flat()).toEqual([]);
    } finally {
      await cloud.sql(`drop policy "read-back test" on public.household_state`);
    }
  });

  it("hear the household's next change as soon as they join it, and nothing once they leave", async () => {
    const [ann, sam] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann);
    const [annHears, samHears] = await Promise.all([listen(ann, home), listen(sam, home)]);
    await writeState(ann, home, { version: 1 });
    await until(() => annHears.changes.length === 1, "the write before sam joins");

    await cloud.sql("insert into public.household_members (household_id, user_id) values ($1, $2)", [home, sam.userId]);
    await writeState(ann, home, { version: 2 });
    await until(() => samHears.changes.length === 1, "the write after sam joined");
    expect(samHears.changes[0]).toMatchObject({ new: { state: { version: 2 } } });

    await cloud.sql("delete from public.household_members where household_id = $1 and user_id = $2", [
      home,
      sam.userId,
    ]);
    await writeState(ann, home, { version: 3 });
    await until(() => annHears.changes.length === 3, "the write after sam left");
    await quiet();
    expect(samHears.changes).toHaveLength(1);
  });
});

describe("a household_state row against hosted realtime's 1 MiB record limit", () => {
  // The row's JSON runs about 150 bytes past the document's text.
  const LIMIT = 1_048_576;

  it("arrives whole under the limit, and over it without its long values and with hosted realtime's error", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const [annHears, benHears] = await Promise.all([listen(ann, home), listen(ben, home)]);

    const under = { notes: "u".repeat(LIMIT - 1024) };
    await writeState(ann, home, under);
    await until(() => benHears.changes.length === 1 && annHears.changes.length === 1, "the write under the limit");
    expect(benHears.changes[0]).toMatchObject({
      eventType: "INSERT",
      new: { household_id: home, state: under },
      errors: null,
    });

    await writeState(ann, home, { notes: "o".repeat(LIMIT) });
    await until(() => benHears.changes.length === 2 && annHears.changes.length === 2, "the write over the limit");
    for (const hears of [annHears, benHears]) {
      const change = hears.changes[1];
      expect(change).toMatchObject({
        eventType: "UPDATE",
        new: { household_id: home, updated_by: ann.userId, version: 2 },
        old: { household_id: home },
        errors: ["Error 413: Payload Too Large"],
      });
      expect(change?.new).not.toHaveProperty("state");
    }

    // The limit is on each record, not on the row for good: a small write arrives whole again.
    await writeState(ben, home, { notes: "small" });
    await until(() => annHears.changes.length === 3, "the small write");
    expect(annHears.changes[2]).toMatchObject({ new: { state: { notes: "small" } }, errors: null });
  });
});

describe("the realtime socket", () => {
  it("answers heartbeats and bad frames, ignores binary frames, and stays open", async () => {
    const socket = new WebSocket(
      `${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0`,
    );
    const replies: unknown[] = [];
    socket.on("message", (data, isBinary) => replies.push(isBinary ? "binary" : JSON.parse(String(data))));
    await new Promise((resolve, reject) => socket.on("open", resolve).on("error", reject));

    socket.send("not json");
    socket.send(Buffer.from([1, 2, 3]));
    socket.send(JSON.stringify(["1", "2", "realtime:x", "phx_join", "no payload"]));
    socket.send(JSON.stringify(["1", "3", "realtime:x", "phx_leave", {}]));
    socket.send(JSON.stringify([null, "4", "phoenix", "heartbeat", {}]));
    await until(() => replies.length === 3, "three replies");

    expect(replies).toEqual([
      ["1", "2", "realtime:x", "phx_reply", { status: "error", response: { reason: "payload must be an object" } }],
      ["1", "3", "realtime:x", "phx_reply", { status: "error", response: { reason: "unmatched topic" } }],
      [null, "4", "phoenix", "phx_reply", { status: "ok", response: {} }],
    ]);
    expect(socket.readyState).toBe(WebSocket.OPEN);
    socket.close();
  });
});

function openSocket(): Promise<{ socket: WebSocket; replies: unknown[][] }> {
  const socket = new WebSocket(
    `${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0`,
  );
  const replies: unknown[][] = [];
  socket.on("message", (data) => replies.push(JSON.parse(String(data)) as unknown[]));
  return new Promise((resolve, reject) => {
    socket.on("open", () => resolve({ socket, replies }));
    socket.on("unexpected-response", (_request, response) => reject(new Error(`refused ${response.statusCode}`)));
    socket.on("error", reject);
  });
}

describe("realtime's limits", () => {
  it("let one socket join a hundred channels and refuse the rest", async () => {
    const { socket, replies } = await openSocket();
    const binding = { event: "*", schema: "public", table: "household_state" };
    for (let n = 0; n < 120; n++) {
      socket.send(
        JSON.stringify([`${n}`, `${n}`, `realtime:c${n}`, "phx_join", { config: { postgres_changes: [binding] } }]),
      );
    }
    await until(() => replies.length === 120, "every join's reply");
    const statuses = replies.map((reply) => (reply[4] as { status: string }).status);
    expect(statuses.filter((status) => status === "ok")).toHaveLength(100);
    expect(replies.at(-1)?.[4]).toEqual({ status: "error", response: { reason: "Too many channels" } });
    socket.close();
  });

  it("refuse an account's subscribers past 32, with hosted realtime's reason, and no one else's", async () => {
    const [greedy, other] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const attempts = await Promise.allSettled(Array.from({ length: 40 }, () => listen(greedy, randomUUID())));
    const joined = attempts.flatMap((attempt) => (attempt.status === "fulfilled" ? [attempt.value.channel] : []));
    const refused = attempts.flatMap((attempt) => (attempt.status === "rejected" ? [String(attempt.reason)] : []));
    expect(joined).toHaveLength(32);
    expect(refused).toHaveLength(8);
    for (const reason of refused) expect(reason).toContain("Too many connected users");

    const home = await household(other);
    const otherHears = await listen(other, home);
    await writeState(other, home, { version: 1 });
    await until(() => otherHears.changes.length === 1, "the other account's change");

    // A channel left makes room for one more.
    const first = joined[0];
    if (first === undefined) throw new Error("no channel");
    await greedy.client.removeChannel(first);
    await expect(listen(greedy, randomUUID())).resolves.toBeDefined();
    await greedy.client.removeAllChannels();
  });

  it("refuse realtime sockets beyond the cap for one address", async () => {
    const attempts = await Promise.allSettled(Array.from({ length: 270 }, () => openSocket()));
    const opened = attempts.flatMap((attempt) => (attempt.status === "fulfilled" ? [attempt.value.socket] : []));
    const refused = attempts.flatMap((attempt) => (attempt.status === "rejected" ? [String(attempt.reason)] : []));
    // The default cap is 256, and this file's other clients hold a few of them.
    expect(opened.length).toBeLessThanOrEqual(256);
    expect(refused.length).toBeGreaterThanOrEqual(14);
    expect(new Set(refused)).toEqual(new Set(["Error: refused 429"]));
    for (const socket of opened) socket.close();
    await until(() => opened.every((socket) => socket.readyState === WebSocket.CLOSED), "the sockets to close");
    await expect(openSocket().then(({ socket }) => socket.close())).resolves.toBeUndefined();
  });
});

describe("a realtime socket that sends without reading", () => {
  it("is no longer read while its replies wait, so its queue stays small", async () => {
    const url = new URL(cloud.url);
    const socket = connect(Number(url.port), url.hostname);
    socket.on("error", () => {});
    let closed = false;
    socket.on("close", () => {
      closed = true;
    });
    await new Promise<void>((resolve, reject) => {
      socket.once("data", (chunk) => (String(chunk).startsWith("HTTP/1.1 101") ? resolve() : reject(String(chunk))));
      socket.write(
        `GET /realtime/v1/websocket?apikey=${cloud.publicKey}&vsn=2.0.0 HTTP/1.1\r\nHost: ${url.host}\r\n` +
          "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
          "Sec-WebSocket-Version: 13\r\n\r\n",
      );
    });
    socket.pause();
    // Heartbeats, each answered, as masked text frames (a zero mask leaves the payload as it is).
    const payload = Buffer.from('[null,"1","phoenix","heartbeat",{}]');
    const frame = Buffer.concat([Buffer.from([0x81, 0x80 | payload.length, 0, 0, 0, 0]), payload]);
    const chunk = Buffer.concat(Array.from({ length: 1024 }, () => frame));
    const budget = 48 << 20;
    let written = 0;
    while (written < budget && !closed) {
      written += chunk.length;
      if (!socket.write(chunk)) {
        const drained = await Promise.race([
          new Promise<boolean>((resolve) => socket.once("drain", () => resolve(true))),
          new Promise<boolean>((resolve) => setTimeout(() => resolve(false), 3000)),
        ]);
        if (!drained) break;
      }
    }
    const accepted = written - socket.writableLength;
    // Before, all of it was read and answered into memory; now the socket's buffers hold it back.
    expect(closed).toBe(false);
    expect(accepted).toBeLessThan(16 << 20);
    socket.destroy();
  });
});

describe("localcloud.read_as_each", () => {
  it("is out of reach of the API roles, since it reads as any of them", async () => {
    for (const role of ["anon", "authenticated", "service_role"]) {
      const call = cloud.sql(
        `begin; set local role ${role}; select * from localcloud.read_as_each('[]', 'public', 'household_state', '{}')`,
      );
      await expect(call).rejects.toThrow("permission denied for schema localcloud");
      await cloud.sql("rollback");
    }
  });

  it("checks each reader but reads the row once for those who may see it, cut down past the size limit", async () => {
    const [ann, ben, cat] = await Promise.all([signIn(cloud), signIn(cloud), signIn(cloud)]);
    const home = await household(ann, ben);
    const state = { notes: "n".repeat(300) };
    await cloud.sql("insert into public.household_state (household_id, state, updated_by) values ($1, $2, $3)", [
      home,
      JSON.stringify(state),
      ann.userId,
    ]);
    const as = (user: SignedIn) => ({ role: "authenticated", claims: { sub: user.userId, role: "authenticated" } });
    const read = (readers: unknown[], maxRecordBytes: number) =>
      cloud.sql<{ reader: number; source: number; record: string | null; too_large: boolean | null }>(
        "select * from localcloud.read_as_each($1::jsonb, 'public', 'household_state', $2::jsonb, $3)",
        [JSON.stringify(readers), JSON.stringify({ household_id: home }), maxRecordBytes],
      );

    // The stranger, first, sees nothing; the first member reads the row, and the second shares it.
    const rows = await read([as(cat), as(ann), as(ben)], 1_048_576);
    expect(rows.map((row) => [row.reader, row.source, row.record !== null])).toEqual([
      [1, 1, true],
      [2, 1, false],
    ]);
    expect(JSON.parse(rows[0]?.record ?? "null")).toMatchObject({ household_id: home, state, updated_by: ann.userId });
    expect(rows[0]?.too_large).toBe(false);

    const [cut] = await read([as(ben)], 256);
    expect(cut?.too_large).toBe(true);
    const record = JSON.parse(cut?.record ?? "null");
    expect(record).toMatchObject({ household_id: home, updated_by: ann.userId, version: 1 });
    expect(record).not.toHaveProperty("state");
  });
});
