// Limits localcloud keeps beyond what the contract tests ask: a code cannot be guessed by trying them
// all, an edited link cannot send a session elsewhere, a signed-out session is gone, a table change
// that cannot answer with the one row asked for is undone, and no web page or oversized request
// reaches what it should not.

import { request as httpRequest } from "node:http";
import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { codeIn, lastMailTo, linkIn, newClient, newEmail, signIn } from "./clients";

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
    const client = newClient(cloud);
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
  it("count across mails, so that a new mail does not bring new guesses", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await signInMail(email);
    for (let attempt = 0; attempt < 5; attempt++) {
      await client.auth.verifyOtp({ email, token: "000000", type: "email" });
    }
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    const right = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(right.error).toMatchObject({ status: 403, code: "otp_expired" });
  });

  it("are counted as they are checked, so that guesses sent at once cannot pass the limit", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    const wrong = Array.from({ length: 30 }, (_, n) => String((Number(code) + 1 + n) % 1_000_000).padStart(6, "0"));
    await Promise.all(wrong.map((token) => client.auth.verifyOtp({ email, token, type: "email" })));
    const [state] = await cloud.sql<{ failed_attempts: number; blocked: boolean }>(
      "select failed_attempts, blocked_until > now() as blocked from auth.otp_requests where email = $1",
      [email],
    );
    expect(state).toEqual({ failed_attempts: 5, blocked: true });
  });

  it("block the address for twice as long after each further wrong code", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await signInMail(email);
    const code = codeIn(await lastMailTo(cloud, email));
    const wrong = code === "000000" ? "000001" : "000000";
    const blockedMinutes = async () => {
      const [row] = await cloud.sql<{ minutes: number }>(
        "select round(extract(epoch from blocked_until - now()) / 60)::int as minutes from auth.otp_requests where email = $1",
        [email],
      );
      // The block has run out, as if that long had passed.
      await cloud.sql("update auth.otp_requests set blocked_until = now() - interval '1 second' where email = $1", [
        email,
      ]);
      return row?.minutes;
    };
    for (let attempt = 0; attempt < 5; attempt++) await client.auth.verifyOtp({ email, token: wrong, type: "email" });
    const blocks = [await blockedMinutes()];
    for (let attempt = 0; attempt < 3; attempt++) {
      await client.auth.verifyOtp({ email, token: wrong, type: "email" });
      blocks.push(await blockedMinutes());
    }
    expect(blocks).toEqual([1, 2, 4, 8]);
    // Once the block has run out, the right code signs in and the count starts again.
    expect((await client.auth.verifyOtp({ email, token: code, type: "email" })).error).toBeNull();
    const [state] = await cloud.sql("select failed_attempts from auth.otp_requests where email = $1", [email]);
    expect(state).toEqual({ failed_attempts: 0 });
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
      const created = await ann.client.from("households").insert({ name: "Two", invite_code: code }).select().single();
      expect(created.error).toBeNull();
      const joined = await ann.client
        .from("household_members")
        .upsert({ household_id: created.data.id, user_id: ann.userId }, { onConflict: "household_id,user_id" })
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
