// The unmodified supabase-js client signing in against localcloud: by link and by code, refresh with
// rotation, the current user, sign-out, and the refusals the app relies on.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { codeIn, lastMailTo, linkIn, mailsTo, newClient, newEmail, signIn } from "./clients";

let cloud: LocalCloud;

beforeAll(async () => {
  cloud = await startLocalCloud();
});

afterAll(async () => {
  await cloud?.stop();
});

/** Follows a sign-in link as a browser would, without following the redirect. */
async function openLink(link: string): Promise<{ status: number; location: string }> {
  const response = await fetch(link, { redirect: "manual" });
  return { status: response.status, location: response.headers.get("location") ?? "" };
}

function fragmentOf(location: string): URLSearchParams {
  return new URLSearchParams(location.slice(location.indexOf("#") + 1));
}

describe("sign-in by code", () => {
  it("mails a six-digit code that signs in and names the user", async () => {
    const email = newEmail("ann");
    const client = newClient(cloud);
    expect(await client.auth.signInWithOtp({ email })).toEqual({ data: { user: null, session: null }, error: null });

    expect(await mailsTo(cloud, email)).toHaveLength(1);
    const token = codeIn(await lastMailTo(cloud, email));
    const { data, error } = await client.auth.verifyOtp({ email, token, type: "email" });
    expect(error).toBeNull();
    expect(data.session?.access_token).toBeTruthy();
    expect(data.session?.refresh_token).toBeTruthy();
    expect(data.session?.expires_in).toBeGreaterThan(120);
    expect(data.user?.email).toBe(email);

    const current = await client.auth.getUser();
    expect(current.error).toBeNull();
    expect(current.data.user).toMatchObject({ id: data.user?.id, email });
  });

  it("refuses a wrong code, and a right one once it has been used", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await client.auth.signInWithOtp({ email });
    const code = codeIn(await lastMailTo(cloud, email));
    const wrong = code === "000000" ? "111111" : "000000";

    const refused = await client.auth.verifyOtp({ email, token: wrong, type: "email" });
    expect(refused.data).toEqual({ user: null, session: null });
    expect(refused.error).toMatchObject({ status: 403, code: "otp_expired" });

    expect((await client.auth.verifyOtp({ email, token: code, type: "email" })).error).toBeNull();
    const again = await newClient(cloud).auth.verifyOtp({ email, token: code, type: "email" });
    expect(again.error).toMatchObject({ status: 403, code: "otp_expired" });
  });

  it("refuses a code and a link that have expired", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    await client.auth.signInWithOtp({ email, options: { emailRedirectTo: "http://127.0.0.1:5173/" } });
    const mail = await lastMailTo(cloud, email);
    await cloud.sql("update auth.one_time_tokens set expires_at = now() - interval '1 second' where email = $1", [
      email,
    ]);

    const code = await client.auth.verifyOtp({ email, token: codeIn(mail), type: "email" });
    expect(code.error).toMatchObject({ status: 403, code: "otp_expired" });
    const opened = await openLink(linkIn(mail));
    expect(opened.status).toBe(303);
    expect(fragmentOf(opened.location).get("error_code")).toBe("otp_expired");
  });

  it("sends at most one mail a minute to an address, with the service's rate limit error", async () => {
    const email = newEmail();
    const client = newClient(cloud);
    expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    const second = await client.auth.signInWithOtp({ email });
    expect(second.error).toMatchObject({ status: 429, code: "over_email_send_rate_limit" });
    expect(second.error?.message).toMatch(/60 seconds/);
    expect(await mailsTo(cloud, email)).toHaveLength(1);
  });

  it("refuses a malformed request with a clear 4xx", async () => {
    const response = await fetch(`${cloud.url}/auth/v1/otp`, {
      method: "POST",
      headers: { apikey: cloud.publicKey, "Content-Type": "application/json" },
      body: "{not json",
    });
    expect(response.status).toBeGreaterThanOrEqual(400);
    expect(response.status).toBeLessThan(500);
    const body: { message?: unknown; msg?: unknown } = await response.json();
    expect(body.message ?? body.msg).toEqual(expect.stringMatching(/\w/));
  });
});

describe("sign-in by link", () => {
  const redirect = "http://127.0.0.1:5173/app/?stage=2";

  it("leads to the redirect address with the session in the fragment, once", async () => {
    const email = newEmail("ben");
    const client = newClient(cloud);
    await client.auth.signInWithOtp({ email, options: { emailRedirectTo: redirect } });
    const link = linkIn(await lastMailTo(cloud, email));

    const opened = await openLink(link);
    expect(opened.status).toBe(303);
    expect(opened.location.startsWith(`${redirect}#`)).toBe(true);
    const fragment = fragmentOf(opened.location);
    for (const field of ["access_token", "refresh_token", "expires_in", "expires_at"]) {
      expect(fragment.get(field)).toBeTruthy();
    }
    expect(fragment.get("token_type")).toBe("bearer");

    const { data, error } = await client.auth.setSession({
      access_token: fragment.get("access_token") ?? "",
      refresh_token: fragment.get("refresh_token") ?? "",
    });
    expect(error).toBeNull();
    expect(data.user?.email).toBe(email);

    const reopened = await openLink(link);
    expect(reopened.status).toBe(303);
    expect(reopened.location.startsWith(`${redirect}#`)).toBe(true);
    expect(Object.fromEntries(fragmentOf(reopened.location))).toMatchObject({
      error: "access_denied",
      error_code: "otp_expired",
    });
  });

  it.each([
    "https://evil.example/",
    "http://127.0.0.1.evil.example/",
    "http://localhost@evil.example/",
    "javascript:alert(1)",
  ])("never sends a session to %s", async (target) => {
    const email = newEmail();
    await newClient(cloud).auth.signInWithOtp({ email, options: { emailRedirectTo: target } });
    // Refusing the request outright is as good as ignoring the address in the link.
    const [mail] = await mailsTo(cloud, email);
    if (mail === undefined) return;
    const opened = await openLink(linkIn(mail));
    expect(opened.status).toBe(303);
    expect(new URL(opened.location).host).not.toContain("evil");
    expect(opened.location.startsWith("javascript:")).toBe(false);
  });
});

describe("a session", () => {
  it("refreshes with rotation: the new refresh token works, the old one is dead", async () => {
    const { client, session } = await signIn(cloud);
    const refreshed = await client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).toBeTruthy();
    expect(refreshed.data.session?.refresh_token).not.toBe(session.refresh_token);
    expect(refreshed.data.user?.id).toBe(session.user.id);

    const stale = await newClient(cloud).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(stale.error).toMatchObject({ status: 400 });
    expect(stale.data.session).toBeNull();
  });

  it("ends on sign-out: its refresh token no longer works, nor its access token for the current user", async () => {
    const { client, session } = await signIn(cloud);
    expect(await client.auth.signOut()).toEqual({ error: null });
    expect((await client.auth.getSession()).data.session).toBeNull();

    const stale = await newClient(cloud).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(stale.error).not.toBeNull();
    // Whoever asks the auth service about the old access token (as the edge functions do) hears it has ended.
    const user = await fetch(`${cloud.url}/auth/v1/user`, {
      headers: { apikey: cloud.publicKey, Authorization: `Bearer ${session.access_token}` },
    });
    expect(user.status).toBe(403);
    expect(await user.json()).toMatchObject({ code: "session_not_found" });
  });

  it("refuses a changed or foreign token as the current user", async () => {
    const { session } = await signIn(cloud);
    const [header, payload] = session.access_token.split(".");
    const forged = `${header}.${payload}.${"A".repeat(43)}`;
    for (const token of [forged, cloud.publicKey, "not-a-token"]) {
      const response = await fetch(`${cloud.url}/auth/v1/user`, {
        headers: { apikey: cloud.publicKey, Authorization: `Bearer ${token}` },
      });
      expect(response.status, token).toBeGreaterThanOrEqual(401);
      expect(response.status, token).toBeLessThan(500);
    }
  });
});

describe("every answer", () => {
  // Without the header a browser hides the answer from the app: a 204 from /logout without it kept users
  // signed in. The app's page is served from kinloom://localhost, another origin.
  it.each([
    ["a preflight", "OPTIONS", "/auth/v1/otp", { "Access-Control-Request-Method": "POST" }],
    ["a sign-out without a session", "POST", "/auth/v1/logout?scope=global", {}],
    ["a refused code", "POST", "/auth/v1/verify", { "Content-Type": "application/json" }],
    ["an unknown table", "GET", "/rest/v1/nope?select=*", {}],
    ["an unknown function", "POST", "/functions/v1/nope", {}],
  ])("carries the CORS headers: %s", async (_, method, path, headers) => {
    const response = await fetch(`${cloud.url}${path}`, {
      method,
      headers: { Origin: "kinloom://localhost", apikey: cloud.publicKey, ...headers },
      ...(method === "POST" && { body: JSON.stringify({ email: "x@example.com", token: "000000", type: "email" }) }),
    });
    expect(response.headers.get("access-control-allow-origin")).toBe("*");
  });
});
