// Limits localcloud keeps beyond what the contract tests ask: a code cannot be guessed by trying them
// all, an edited link cannot send a session elsewhere, a signed-out session is gone, a table change
// that cannot answer with the one row asked for is undone, and no web page or oversized request
// reaches what it should not.

import { request as httpRequest } from "node:http";
import { connect, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { codeIn, lastMailTo, linkIn, newClient, newEmail, type SignedIn, signIn } from "./clients";

let cloud: LocalCloud;

beforeAll(async () => {
  cloud = await startLocalCloud();
});

afterAll(async () => {
  await cloud?.stop();
});

describe("sign-in limits", () => {
  it("voids a code after five wrong ones, so that guessing cannot succeed", async () => {
    const email = newEmail();
    const client = newClient(cloud, "192.0.2.1");
    await client.auth.signInWithOtp({ email });
    const code = codeIn(await lastMailTo(cloud, email));
    const wrong = code === "000000" ? "000001" : "000000";
    for (let attempt = 0; attempt < 5; attempt++) {
      const guess = await client.auth.verifyOtp({ email, token: wrong, type: "email" });
      expect(guess.error).toMatchObject({ status: 403, code: "otp_expired" });
    }
    const right = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(right.error).toMatchObject({ status: 403, code: "otp_expired" });
  });

  it("accepts a code only for the address it was sent to", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await client.auth.signInWithOtp({ email });
    const token = codeIn(await lastMailTo(cloud, email));
    const other = await client.auth.verifyOtp({ email: newEmail(), token, type: "email" });
    expect(other.error).toMatchObject({ status: 403, code: "otp_expired" });
    const own = await client.auth.verifyOtp({ email: email.toUpperCase(), token, type: "email" });
    expect(own.error).toBeNull();
  });

  it("redirects to the address checked when the link was made, whatever the link says later", async () => {
    const email = newEmail();
    await newClient(cloud).auth.signInWithOtp({ email, options: { emailRedirectTo: "http://127.0.0.1:5173/app/" } });
    const edited = linkIn(await lastMailTo(cloud, email)).replace(
      /redirect_to=[^&]*/,
      `redirect_to=${encodeURIComponent("http://localhost:9/")}`,
    );
    const response = await fetch(edited, { redirect: "manual" });
    expect(response.status).toBe(303);
    expect(response.headers.get("location")).toMatch(/^http:\/\/127\.0\.0\.1:5173\/app\/#access_token=/);
  });
});

/** The status and body of a raw request, with headers fetch would not send as given (Host). */
function raw(
  path: string,
  options: { method?: string; headers?: Record<string, string>; body?: string | Buffer } = {},
): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: string }> {
  const url = new URL(path, cloud.url);
  return new Promise((resolve, reject) => {
    const sent = httpRequest(
      {
        host: url.hostname,
        port: url.port,
        path: url.pathname + url.search,
        method: options.method ?? "GET",
        headers: options.headers,
      },
      (response) => {
        let body = "";
        response.on("data", (chunk) => {
          body += String(chunk);
        });
        response.on("end", () => resolve({ status: response.statusCode ?? 0, headers: response.headers, body }));
      },
    );
    sent.on("error", reject);
    sent.end(options.body);
  });
}

async function signInMail(email: string): Promise<void> {
  // One mail a minute per address: wait out the limit by moving the last sending back.
  await cloud.sql("update auth.otp_requests set last_sent_at = now() - interval '1 minute' where email = $1", [email]);
  expect((await newClient(cloud).auth.signInWithOtp({ email })).error).toBeNull();
}

describe("wrong sign-in codes", () => {
  it("from strangers void the code in the mail, never the link nor the next mail's code", async () => {
    const email = newEmail();
    await signInMail(email);
    const mail = await lastMailTo(cloud, email);
    // Five strangers, one wrong code each.
    for (let n = 0; n < 5; n++) {
      await newClient(cloud, `198.51.100.${n + 1}`).auth.verifyOtp({ email, token: "000000", type: "email" });
    }
    const owner = newClient(cloud, "203.0.113.7");
    expect((await owner.auth.verifyOtp({ email, token: codeIn(mail), type: "email" })).error).toMatchObject({
      status: 403,
      code: "otp_expired",
    });
    const link = await fetch(linkIn(mail), { redirect: "manual" });
    expect(link.headers.get("location")).toMatch(/#access_token=/);

    // The owner asks for a new mail a minute later; its code signs in.
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    expect((await owner.auth.verifyOtp({ email, token: code, type: "email" })).error).toBeNull();
  });

  it("are counted as they are checked, so that guesses sent at once cannot pass the limit", async () => {
    const email = newEmail();
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    const wrong = Array.from({ length: 30 }, (_, n) => String((Number(code) + 1 + n) % 1_000_000).padStart(6, "0"));
    await Promise.all(
      wrong.map((token, n) =>
        newClient(cloud, `198.51.100.${100 + n}`).auth.verifyOtp({ email, token, type: "email" }),
      ),
    );
    const [state] = await cloud.sql<{ failed_attempts: number; codes: number }>(
      `select failed_attempts, (select count(*)::int from auth.one_time_tokens where email = $1 and kind = 'code') as codes
       from auth.otp_requests where email = $1`,
      [email],
    );
    expect(state).toEqual({ failed_attempts: 5, codes: 0 });
    const right = await newClient(cloud, "203.0.113.8").auth.verifyOtp({ email, token: code, type: "email" });
    expect(right.error).toMatchObject({ status: 403 });
  });

  it("block the client that sends ten within the hour, for twice as long each time up to five minutes", async () => {
    const stranger = newClient(cloud, "198.51.100.200");
    const blockedMinutes = async () => {
      const [row] = await cloud.sql<{ minutes: number }>(
        "select round(extract(epoch from blocked_until - now()) / 60)::int as minutes from auth.otp_clients where client = $1",
        ["198.51.100.200"],
      );
      // The block has run out, as if that long had passed.
      await cloud.sql("update auth.otp_clients set blocked_until = now() - interval '1 second' where client = $1", [
        "198.51.100.200",
      ]);
      return row?.minutes ?? null;
    };
    const guess = async () => {
      const email = newEmail();
      await signInMail(email);
      await stranger.auth.verifyOtp({ email, token: "000000", type: "email" });
    };
    for (let n = 0; n < 9; n++) await guess();
    expect(await blockedMinutes()).toBeNull();
    const blocks = [];
    for (let n = 0; n < 5; n++) {
      await guess();
      blocks.push(await blockedMinutes());
    }
    expect(blocks).toEqual([1, 2, 4, 5, 5]);

    // While blocked, even its right code is not checked; another client's is.
    await guess();
    const email = newEmail();
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    expect((await stranger.auth.verifyOtp({ email, token: code, type: "email" })).error).toMatchObject({ status: 403 });
    expect(
      (await newClient(cloud, "203.0.113.9").auth.verifyOtp({ email, token: code, type: "email" })).error,
    ).toBeNull();
  });
});

describe("requests from elsewhere", () => {
  it("reach the mail outbox only with its key, and never with CORS headers", async () => {
    const withoutKey = await fetch(`${cloud.url}/_dev/mail`);
    expect(withoutKey.status).toBe(401);
    expect(withoutKey.headers.get("access-control-allow-origin")).toBeNull();
    const page = await fetch(`${cloud.url}/_dev/mail.html?key=${cloud.devKey}`, {
      headers: { origin: "http://evil.example" },
    });
    expect(page.status).toBe(200);
    expect(page.headers.get("access-control-allow-origin")).toBeNull();
    const wrongKey = await fetch(`${cloud.url}/_dev/mail`, { headers: { authorization: "Bearer nope" } });
    expect(wrongKey.status).toBe(401);
    const preflight = await fetch(`${cloud.url}/_dev/mail`, { method: "OPTIONS" });
    expect(preflight.headers.get("access-control-allow-origin")).toBeNull();
    // The API itself still answers other origins, as a hosted project does.
    const api = await fetch(`${cloud.url}/rest/v1/households`, { headers: { apikey: cloud.publicKey } });
    expect(api.headers.get("access-control-allow-origin")).toBe("*");
  });

  it("are refused when they name another host, as a DNS-rebinding page would", async () => {
    const port = new URL(cloud.url).port;
    for (const path of ["/_dev/mail", "/auth/v1/user", "/rest/v1/households", "/realtime/v1/websocket"]) {
      const rebound = await raw(path, {
        headers: { host: `evil.example:${port}`, authorization: `Bearer ${cloud.devKey}` },
      });
      expect(rebound.status, path).toBe(421);
      expect(rebound.headers["access-control-allow-origin"]).toBeUndefined();
    }
    expect(
      (await raw("/_dev/mail", { headers: { host: `localhost:${port}`, authorization: `Bearer ${cloud.devKey}` } }))
        .status,
    ).toBe(200);
  });
});

describe("request bodies", () => {
  it("are limited per route: a few KiB for sign-in, the family's document for tables", async () => {
    // The start of an unauthenticated 16 MiB body of '[': refused once the route's limit is passed.
    const url = new URL(cloud.url);
    const answer = await new Promise<string>((resolve, reject) => {
      let text = "";
      const socket = connect(Number(url.port), url.hostname, () => {
        socket.write(
          `POST /auth/v1/otp HTTP/1.1\r\nHost: ${url.host}\r\nContent-Type: application/json\r\n` +
            `apikey: ${cloud.publicKey}\r\nContent-Length: ${16 << 20}\r\n\r\n${"[".repeat(8192)}`,
        );
      });
      socket.on("data", (chunk) => {
        text += String(chunk);
      });
      socket.on("end", () => resolve(text));
      socket.on("error", reject);
    });
    expect(answer).toMatch(/^HTTP\/1\.1 413 /);

    const ann = await signIn(cloud);
    const document = { notes: "x".repeat(2 << 20) };
    const backup = await ann.client.from("user_backups").upsert({ user_id: ann.userId, state: document });
    expect(backup.error).toBeNull();
  });

  it("take a family's document only from a signed-in user, and only for the two document tables", async () => {
    const url = new URL(cloud.url);
    // An anonymous 64 MiB body of empty rows: answered from the header, before any of it is read.
    const answer = await new Promise<string>((resolve, reject) => {
      let text = "";
      const socket = connect(Number(url.port), url.hostname, () => {
        socket.write(
          `POST /rest/v1/households HTTP/1.1\r\nHost: ${url.host}\r\nContent-Type: application/json\r\n` +
            `apikey: ${cloud.publicKey}\r\nAuthorization: Bearer ${cloud.publicKey}\r\n` +
            `Content-Length: ${64 << 20}\r\n\r\n[${"{},".repeat(4096)}`,
        );
      });
      socket.on("data", (chunk) => {
        text += String(chunk);
      });
      socket.on("end", () => resolve(text));
      socket.on("error", reject);
    });
    expect(answer).toMatch(/^HTTP\/1\.1 413 /);

    const ann = await signIn(cloud);
    const rows = (count: number) => Array.from({ length: count }, () => ({ name: "x".repeat(50) }));
    const households = await ann.client.from("households").insert(rows(3000));
    expect(households).toMatchObject({ status: 413, error: { code: "PGRST413" } });
    // Many rows of a document table are counted before they are built.
    const many = await ann.client.from("user_backups").insert(Array.from({ length: 1001 }, () => ({ state: {} })));
    expect(many).toMatchObject({ status: 413, error: { code: "PGRST413", message: "At most 1000 rows per request" } });
    const one = await ann.client.from("households").insert({ name: "Ashby" }).select("id").single();
    expect(one.error).toBeNull();
  });

  it("are refused when chunked, before a chunk's size line or trailer is held, with a clear 411", async () => {
    const url = new URL(cloud.url);
    const answer = (body: string) =>
      new Promise<string>((resolve, reject) => {
        let text = "";
        const socket = connect(Number(url.port), url.hostname, () => {
          socket.write(
            `POST /auth/v1/otp HTTP/1.1\r\nHost: ${url.host}\r\nContent-Type: application/json\r\n` +
              `apikey: ${cloud.publicKey}\r\nTransfer-Encoding: chunked\r\n\r\n${body}`,
          );
        });
        socket.on("data", (chunk) => {
          text += String(chunk);
        });
        socket.on("end", () => resolve(text));
        socket.on("error", reject);
      });
    // The start of a chunk-size line that never ends, and a chunked body's endless trailer.
    for (const body of ["f".repeat(1 << 16), `0\r\nX-Trailer: ${"x".repeat(1 << 16)}`]) {
      const reply = await answer(body);
      expect(reply).toMatch(/^HTTP\/1\.1 411 /);
      expect(reply).toContain('"code":"PGRST411"');
    }
    // The same request with its length, as supabase-js sends it, is served.
    const email = newEmail();
    expect((await newClient(cloud).auth.signInWithOtp({ email })).error).toBeNull();
  });

  it("of one signed-in client are checked beside other clients' requests, not ahead of them", async () => {
    const [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
    const url = new URL(cloud.url);
    // 48 MiB of numbers, which take a while to check, missing its closing brackets: refused as soon as the
    // check ends, with no database work that could let other requests pass it anyway.
    const body = `[{"household_id":"${ann.userId}","state":[${"1234567,".repeat(6 << 20)}1}`;
    const answered: string[] = [];
    let sent: () => void = () => {};
    const bodySent = new Promise<void>((resolve) => {
      sent = resolve;
    });
    const write = new Promise<number>((resolve, reject) => {
      const request = httpRequest(
        {
          host: url.hostname,
          port: url.port,
          method: "POST",
          path: "/rest/v1/household_state",
          headers: {
            apikey: cloud.publicKey,
            authorization: `Bearer ${ann.session.access_token}`,
            "content-type": "application/json",
            "content-length": Buffer.byteLength(body),
          },
        },
        (response) => {
          response.resume();
          response.on("end", () => {
            answered.push("write");
            resolve(response.statusCode ?? 0);
          });
        },
      );
      request.on("error", reject);
      request.end(body, () => sent());
    });

    await bodySent;
    await new Promise((resolve) => setTimeout(resolve, 50));
    for (let read = 0; read < 3; read++) {
      const households = await ben.client.from("households").select("id").limit(1);
      expect(households.error).toBeNull();
      answered.push("read");
    }
    expect(await write).toBe(400);
    expect(answered).toEqual(["read", "read", "read", "write"]);
  });

  it("are refused when nested deeper than any request needs", async () => {
    const deep = `${"[".repeat(1500)}${"]".repeat(1500)}`;
    const otp = await raw("/auth/v1/otp", {
      method: "POST",
      headers: { "content-type": "application/json", apikey: cloud.publicKey },
      body: `{"email":"a@example.com","data":${deep}}`,
    });
    expect(otp.status).toBe(400);
    const ann = await signIn(cloud);
    const table = await ann.client.from("user_backups").upsert({ user_id: ann.userId, state: JSON.parse(deep) });
    expect(table.error).toMatchObject({ code: "PGRST102" });
  });
});

describe("invite code look-ups", () => {
  it("are limited per address too, so that many free accounts from one address share thirty an hour", async () => {
    const lookUp = (user: SignedIn) =>
      user.client.from("join_requests").insert({ invite_code: "ZZZZZZ" }).select("household_id").single();
    const from = "198.51.100.77";
    const accounts = await Promise.all(Array.from({ length: 4 }, () => signIn(cloud, newEmail(), from)));
    for (const account of accounts.slice(0, 3)) {
      for (let n = 0; n < 10; n++) expect((await lookUp(account)).data).toEqual({ household_id: null });
    }
    const fourth = await lookUp(accounts[3] as SignedIn);
    expect(fourth).toMatchObject({ status: 429, error: { code: "PGRST429" } });
    // Another address still looks codes up.
    const elsewhere = await signIn(cloud, newEmail(), "198.51.100.78");
    expect((await lookUp(elsewhere)).data).toEqual({ household_id: null });
  });
});

describe("connections", () => {
  /** A connection that has sent the start of a header; `ended` resolves when the server closes it. */
  function slowHeader(): { socket: Socket; ended: Promise<number> } {
    const url = new URL(cloud.url);
    const socket = connect(Number(url.port), url.hostname, () => {
      socket.write(`GET /rest/v1/households HTTP/1.1\r\nHost: ${url.host}\r\n`);
    });
    socket.on("error", () => {});
    const started = Date.now();
    const ended = new Promise<number>((resolve) => socket.on("close", () => resolve(Date.now() - started)));
    return { socket, ended };
  }

  it("close a header still arriving after about ten seconds, however often a byte comes", async () => {
    const { socket, ended } = slowHeader();
    const drip = setInterval(() => socket.write("X"), 1000);
    const closedAfter = await ended;
    clearInterval(drip);
    expect(closedAfter).toBeGreaterThan(8_000);
    expect(closedAfter).toBeLessThan(20_000);
  });

  it("from one address give way, oldest unfinished first, so a new caller is served", async () => {
    const slow = Array.from({ length: 600 }, () => slowHeader());
    const closed = new Set<number>();
    slow.forEach(({ ended }, n) => void ended.then(() => closed.add(n)));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const started = Date.now();
    const lawful = await newClient(cloud).from("households").select("id");
    expect(lawful.status).toBeLessThan(500);
    expect(Date.now() - started).toBeLessThan(5_000);
    // Past the cap of 512, the earliest were closed; the latest are still open.
    expect(closed.size).toBeGreaterThanOrEqual(80);
    expect(closed.has(0)).toBe(true);
    expect(closed.has(599)).toBe(false);
    for (const { socket } of slow) socket.destroy();
  });
});

describe("sign-in links", () => {
  it("never carry control characters into the redirect", async () => {
    const email = newEmail();
    const injected = "http://127.0.0.1:5173/\r\nLocation: https://evil.example/\r\nX-Injected: 1";
    const client = newClient(cloud);
    await client.auth.signInWithOtp({ email, options: { emailRedirectTo: injected } });
    const response = await fetch(linkIn(await lastMailTo(cloud, email)), { redirect: "manual" });
    expect(response.status).toBe(303);
    expect(response.headers.get("x-injected")).toBeNull();
    expect(response.headers.get("location")).toMatch(/^kinloom:\/\/localhost\/#access_token=/);
  });
});

describe("table reads", () => {
  it("refuse a select item the table cannot resolve, as PostgREST does", async () => {
    const ann = await signIn(cloud);
    const sleeping = await ann.client.from("households").select("*,pg_sleep(5)");
    expect(sleeping.status).toBe(400);
    expect(sleeping.error).toMatchObject({
      code: "PGRST200",
      message: "Could not find a relationship between 'households' and 'pg_sleep' in the schema cache",
    });
    const unknown = await ann.client.from("households").select("*,secret");
    expect(unknown.error).toMatchObject({ code: "42703" });
  });
});

describe("sessions", () => {
  it("end for the table API too when the user signs out", async () => {
    const ann = await signIn(cloud);
    const signedIn = await ann.client.from("households").select("id");
    expect(signedIn.error).toBeNull();
    const token = ann.session.access_token;
    expect((await ann.client.auth.signOut()).error).toBeNull();
    const after = await fetch(`${cloud.url}/rest/v1/households?select=id`, {
      headers: { apikey: cloud.publicKey, authorization: `Bearer ${token}` },
    });
    expect(after.status).toBe(401);
    expect(await after.json()).toMatchObject({ code: "PGRST301" });
  });

  it("end when a rotated refresh token is used again", async () => {
    const ann = await signIn(cloud);
    const refresh = (refresh_token: string) =>
      fetch(`${cloud.url}/auth/v1/token?grant_type=refresh_token`, {
        method: "POST",
        headers: { apikey: cloud.publicKey, "content-type": "application/json" },
        body: JSON.stringify({ refresh_token }),
      });
    const first = await refresh(ann.session.refresh_token);
    expect(first.status).toBe(200);
    const rotated = (await first.json()) as { access_token: string; refresh_token: string };

    expect((await refresh(ann.session.refresh_token)).status).toBe(400); // the old one, copied
    expect((await refresh(rotated.refresh_token)).status).toBe(400); // the session is gone for both holders
    const table = await fetch(`${cloud.url}/rest/v1/households?select=id`, {
      headers: { apikey: cloud.publicKey, authorization: `Bearer ${rotated.access_token}` },
    });
    expect(table.status).toBe(401);
  });

  it("cannot be refreshed with a token older than thirty days", async () => {
    const ann = await signIn(cloud);
    await cloud.sql(
      "update auth.refresh_tokens set created_at = now() - interval '31 days' where session_id in (select id from auth.sessions where user_id = $1)",
      [ann.userId],
    );
    const refreshed = await ann.client.auth.refreshSession();
    expect(refreshed.error).toMatchObject({ code: "refresh_token_not_found" });
  });
});

describe("signing out", () => {
  it("ends every session of the user, and the current user is then unknown", async () => {
    const first = await signIn(cloud);
    const second = newClient(cloud);
    // One mail a minute per address: wait out the limit by moving the last sending back.
    await cloud.sql("update auth.otp_requests set last_sent_at = now() - interval '1 minute' where email = $1", [
      first.email,
    ]);
    await second.auth.signInWithOtp({ email: first.email });
    const verified = await second.auth.verifyOtp({
      email: first.email,
      token: codeIn(await lastMailTo(cloud, first.email)),
      type: "email",
    });
    expect(verified.error).toBeNull();

    expect((await first.client.auth.signOut({ scope: "others" })).error).toBeNull();
    expect((await first.client.auth.getUser()).error).toBeNull();
    expect((await second.auth.getUser()).error).toMatchObject({ name: "AuthSessionMissingError" });

    const token = first.session.access_token;
    expect((await first.client.auth.signOut()).error).toBeNull();
    const response = await fetch(`${cloud.url}/auth/v1/user`, {
      headers: { apikey: cloud.publicKey, authorization: `Bearer ${token}` },
    });
    expect(response.status).toBe(403);
    expect(await response.json()).toMatchObject({ code: "session_not_found" });
  });
});

describe("a change asked to return one object", () => {
  it("is undone when it touches more than one row", async () => {
    const ann = await signIn(cloud);
    const codes = ["BCDEFG", "CDEFGH"];
    for (const code of codes) {
      const created = await ann.client
        .from("households")
        .insert({ name: "Two", invite_code: code })
        .select("id")
        .single();
      expect(created.error).toBeNull();
      const joined = await ann.client
        .from("household_members")
        .upsert({ household_id: created.data?.id, user_id: ann.userId }, { onConflict: "household_id,user_id" })
        .setHeader("x-invite-code", code);
      expect(joined.error).toBeNull();
    }

    const removed = await ann.client.from("household_members").delete().eq("user_id", ann.userId).select().single();
    expect(removed.status).toBe(406);
    expect(removed.error).toMatchObject({ code: "PGRST116" });
    const left = await ann.client.from("household_members").select("household_id").eq("user_id", ann.userId);
    expect(left.data).toHaveLength(2);
  });
});
