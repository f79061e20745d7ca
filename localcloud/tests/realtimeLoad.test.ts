// Realtime under load: sockets from one address that never read cannot queue more than its budget,
// while another address hears every change. (What strangers subscribed to every household cost the
// members is measured by the fan-out benchmark beside hostile accounts, in bench/.)

import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { type LocalCloud, startLocalCloud } from "../launch";
import { signIn } from "./clients";

const HOUSEHOLDS = 100;
const QUEUED_BYTES_PER_ADDRESS = 8 << 20;

let cloud: LocalCloud;
let dataDir: string;
const sockets: WebSocket[] = [];

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "kinloom-realtime-load-"));
  chmodSync(dataDir, 0o711); // the database server runs as postgres
  cloud = await startLocalCloud({ dataDir, realtimeQueuedBytesPerAddress: QUEUED_BYTES_PER_ADDRESS });
});

afterAll(async () => {
  for (const socket of sockets) socket.close();
  await cloud?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
/** A distinct valid invite code for each index. */
function inviteCode(index: number): string {
  let code = "";
  for (let digit = 0, rest = index; digit < 6; digit++, rest = Math.floor(rest / 32)) code += CODE_ALPHABET[rest % 32];
  return code;
}

interface Follower {
  socket: WebSocket;
  /** The `n` of the last state heard. */
  last: number;
  closed: boolean;
}

/** A socket from `address` (as a reverse proxy names it) following one household as `token`. */
function follow(householdId: string, token: string, address: string): Promise<Follower> {
  const socket = new WebSocket(`${cloud.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${cloud.publicKey}`, {
    headers: { "X-Forwarded-For": address },
  });
  sockets.push(socket);
  const follower: Follower = { socket, last: 0, closed: false };
  socket.on("close", () => {
    follower.closed = true;
  });
  return new Promise((resolve, reject) => {
    socket.on("error", reject);
    socket.on("open", () => {
      const binding = {
        event: "*",
        schema: "public",
        table: "household_state",
        filter: `household_id=eq.${householdId}`,
      };
      const payload = { config: { postgres_changes: [binding] }, access_token: token };
      socket.send(JSON.stringify(["1", "1", `realtime:h:${householdId}`, "phx_join", payload]));
    });
    socket.on("message", (data) => {
      type Body = { status?: string; data?: { record?: { state?: { n?: number } } } };
      const [, , , event, body] = JSON.parse(String(data)) as [unknown, unknown, string, string, Body];
      if (event === "phx_reply" && body.status === "ok") resolve(follower);
      else if (event === "phx_reply") reject(new Error(`join refused: ${String(data)}`));
      else if (event === "postgres_changes") follower.last = body.data?.record?.state?.n ?? follower.last;
    });
  });
}

// Dozens of megabytes through real sockets: on a loaded two-core machine this outlasts the usual limit.
const SLOW_MACHINE_MS = 120_000;

describe("realtime sockets from one address that never read", () => {
  it("are dropped once their queues pass the address's budget, while another address hears every change", {
    timeout: SLOW_MACHINE_MS,
  }, async () => {
    const member = await signIn(cloud);
    const [home] = await cloud.sql<{ id: string }>(
      "insert into public.households (name, invite_code, created_by) values ('Home', $1, $2) returning id",
      [inviteCode(HOUSEHOLDS + 1), member.userId],
    );
    const homeId = home?.id ?? "";
    await cloud.sql("insert into public.household_members (household_id, user_id) values ($1, $2)", [
      homeId,
      member.userId,
    ]);
    await cloud.sql("insert into public.household_state (household_id, state) values ($1, '{}')", [homeId]);
    const token = member.session.access_token;
    const stalled = await Promise.all([1, 2, 3].map(() => follow(homeId, token, "198.51.100.7")));
    for (const follower of stalled) follower.socket.pause();
    const reading = await follow(homeId, token, "203.0.113.9");

    // Each change is a record of about 0.9 MiB for each socket: far more than the kernel's buffers
    // hold for the three that do not read, and well within one socket's own limit. Each write waits
    // for the reading socket to hear the last, so that none is folded into the next.
    const WRITES = 48;
    for (let n = 1; n <= WRITES; n++) {
      await cloud.sql(
        "update public.household_state set state = jsonb_build_object('n', $2::int, 'pad', repeat('x', 900000)) " +
          "where household_id = $1",
        [homeId, n],
      );
      for (let waited = 0; reading.last < n && waited < 10_000; waited += 10) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      expect(reading.last).toBe(n);
    }

    for (const follower of stalled) follower.socket.resume();
    const settled = () => stalled.every((follower) => follower.closed || follower.last === WRITES);
    for (let waited = 0; !settled() && waited < 20_000; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(settled()).toBe(true);
    expect(stalled.filter((follower) => follower.closed && follower.last < WRITES).length).toBeGreaterThan(0);
    expect(reading.closed).toBe(false);
    for (const follower of [...stalled, reading]) follower.socket.close();
  });
});
