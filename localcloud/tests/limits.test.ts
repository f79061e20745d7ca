// Limits localcloud keeps beyond what the contract tests ask: a code cannot be guessed by trying them
// all, an edited link cannot send a session elsewhere, a signed-out session is gone, and a table change
// that cannot answer with the one row asked for is undone.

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
