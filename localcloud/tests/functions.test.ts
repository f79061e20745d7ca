// The two edge functions, run unchanged under Deno behind localcloud and invoked by supabase-js: who may
// send what to whom, the hourly limits per caller and per recipient, and the database role they use.

import type { SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import {
  insertHousehold,
  joinWithCode,
  lastMailId,
  mailsTo,
  newClient,
  newEmail,
  type SignedIn,
  signIn,
} from "./clients";

let cloud: LocalCloud;
let ann: SignedIn;
let ben: SignedIn;
let household: { id: string; name: string; invite_code: string };

beforeAll(async () => {
  cloud = await startLocalCloud();
  [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
  household = await insertHousehold(ann, "Ashby <&>");
  await ann.client
    .from("household_members")
    .insert({ household_id: household.id, user_id: ann.userId, role: "parent" });
  await joinWithCode(ben, household.invite_code);
});

afterAll(async () => {
  await cloud?.stop();
});

interface Outcome {
  status: number;
  body: unknown;
}

/** Invokes a function as the app does and returns the HTTP status with the function's JSON answer. */
async function invoke(client: SupabaseClient, name: string, body: Record<string, unknown>): Promise<Outcome> {
  const { data, error, response } = await client.functions.invoke(name, { body });
  if (error === null) return { status: response?.status ?? 0, body: data };
  const context = (error as { context?: Response }).context;
  if (!(context instanceof Response)) throw error;
  return { status: context.status, body: await context.json() };
}

function invite(client: SupabaseClient, toEmail: string, extra: Record<string, unknown> = {}): Promise<Outcome> {
  return invoke(client, "send-member-invite", {
    toEmail,
    memberName: "Sam",
    householdName: household.name,
    inviteCode: household.invite_code,
    ...extra,
  });
}

describe("both functions", () => {
  it.each(["send-household-welcome", "send-member-invite"])("refuse %s without a user's session", async (name) => {
    const mark = await lastMailId(cloud);
    const to = newEmail();
    const body = { toEmail: to, memberName: "Sam", householdName: "Ashby", inviteCode: household.invite_code };
    // The client sends the public key as its bearer when nobody is signed in.
    expect(await invoke(newClient(cloud), name, body)).toEqual({ status: 401, body: { error: "Sign in first." } });

    const [header, payload] = ann.session.access_token.split(".");
    const forged = `${header}.${payload}.${"A".repeat(43)}`;
    // The gateway refuses what is not a JWT of this project; the function refuses a key that is not a session.
    const refusals: [string | undefined, unknown][] = [
      [undefined, { code: 401, message: "Missing authorization header" }],
      [`Bearer ${forged}`, { code: 401, message: "Invalid JWT" }],
      ["Basic YW5uOmFubg==", { code: 401, message: "Invalid JWT" }],
      [`Bearer ${cloud.serviceKey}`, { error: "Sign in first." }],
    ];
    for (const [authorization, answer] of refusals) {
      const response = await fetch(`${cloud.url}/functions/v1/${name}`, {
        method: "POST",
        headers: {
          apikey: cloud.publicKey,
          "Content-Type": "application/json",
          ...(authorization && { authorization }),
        },
        body: JSON.stringify(body),
      });
      expect(response.status, authorization).toBe(401);
      expect(await response.json(), authorization).toEqual(answer);
    }
    expect(await mailsTo(cloud, to)).toEqual([]);
    expect(await mailsTo(cloud, ann.email, mark)).toEqual([]);
  });

  it.each(["send-household-welcome", "send-member-invite"])("answer the browser's preflight for %s", async (name) => {
    const response = await fetch(`${cloud.url}/functions/v1/${name}`, {
      method: "OPTIONS",
      headers: {
        Origin: "kinloom://localhost",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "apikey,authorization,content-type,x-client-info",
      },
    });
    expect(response.status).toBeLessThan(300);
    expect(response.headers.get("access-control-allow-origin")).toBe("*");
    const allowed = response.headers.get("access-control-allow-headers")?.toLowerCase() ?? "";
    for (const header of ["apikey", "authorization", "content-type", "x-client-info"])
      expect(allowed).toContain(header);
  });
});

describe("send-household-welcome", () => {
  it("reaches only the creator, with the household's name from the database", async () => {
    const mark = await lastMailId(cloud);
    const victim = newEmail("victim");
    const answer = await invoke(ann.client, "send-household-welcome", {
      householdName: "Spoofed",
      inviteCode: household.invite_code,
      toEmail: victim,
    });
    expect(answer.status).toBe(200);
    expect(await mailsTo(cloud, victim)).toEqual([]);
    const mails = await mailsTo(cloud, ann.email, mark);
    expect(mails).toHaveLength(1);
    expect(mails[0]?.subject).toContain("Ashby <&>");
    expect(mails[0]?.text).toContain(household.invite_code);
    expect(mails[0]?.html).toContain("Ashby &#60;&#38;&#62;");
    expect(JSON.stringify(mails)).not.toContain("Spoofed");
  });

  it("answers a code of someone else's household exactly as a code of none", async () => {
    const mark = await lastMailId(cloud);
    const stranger = await signIn(cloud);
    const refusal = {
      status: 403,
      body: { error: "Only the person who created this household receives its welcome." },
    };
    for (const caller of [ben, stranger]) {
      expect(await invoke(caller.client, "send-household-welcome", { inviteCode: household.invite_code })).toEqual(
        refusal,
      );
      expect(await invoke(caller.client, "send-household-welcome", { inviteCode: "ZZ0ZZ1" })).toEqual(refusal);
    }
    expect(await mailsTo(cloud, ben.email, mark)).toEqual([]);
  });

  it("welcomes a creator at most five times an hour", async () => {
    const cara = await signIn(cloud);
    const created = await insertHousehold(cara, "Croft");
    const welcome = { householdName: "Croft", inviteCode: created.invite_code };
    const answers = await Promise.all(
      Array.from({ length: 7 }, () => invoke(cara.client, "send-household-welcome", welcome)),
    );
    expect(answers.map((answer) => answer.status).sort()).toEqual([200, 200, 200, 200, 200, 429, 429]);
    expect(await mailsTo(cloud, cara.email)).toHaveLength(6); // the sign-in mail and five welcomes
  });
});

describe("send-member-invite", () => {
  it("sends a member's invitation as exactly one mail, naming the household as the database does", async () => {
    const to = newEmail("guest");
    const answer = await invite(ben.client, to, { householdName: "Spoofed", memberName: "<b>Sam</b>" });
    expect(answer.status).toBe(200);
    const mails = await mailsTo(cloud, to);
    expect(mails).toHaveLength(1);
    const [mail] = mails;
    expect(mail?.subject).toContain("Ashby <&>");
    expect(mail?.text).toContain(household.invite_code);
    expect(mail?.text).toContain("<b>Sam</b>");
    expect(mail?.html).toContain("&#60;b&#62;Sam&#60;/b&#62;");
    expect(mail?.html).not.toContain("<b>Sam");
    expect(JSON.stringify(mail)).not.toContain("Spoofed");
  });

  it("refuses a stranger, whether the code exists or not", async () => {
    const stranger = await signIn(cloud);
    const to = newEmail();
    const refusal = { status: 403, body: { error: "Only members of this household can send invitations." } };
    expect(await invite(stranger.client, to)).toEqual(refusal);
    expect(await invite(stranger.client, to, { inviteCode: "ZZZZZZ" })).toEqual(refusal);
    expect(await mailsTo(cloud, to)).toEqual([]);
  });

  it.each([
    ["two addresses", "a@example.com, b@example.com"],
    ["a header in the address", "a@example.com\r\nBcc: b@example.com"],
    ["a display name", "Sam <sam@example.com>"],
    ["no domain", "sam@"],
    ["no address", ""],
    ["an overlong address", `${"a".repeat(250)}@example.com`],
    ["not text", 42],
  ])("refuses %s as the recipient", async (_, toEmail) => {
    const answer = await invoke(ben.client, "send-member-invite", {
      toEmail,
      memberName: "Sam",
      householdName: household.name,
      inviteCode: household.invite_code,
    });
    expect(answer).toEqual({ status: 400, body: { error: "Enter one valid e-mail address." } });
  });

  it("lets a caller send 20 invitations an hour, also when they arrive at once", async () => {
    const sender = await signIn(cloud);
    await joinWithCode(sender, household.invite_code);
    const answers = await Promise.all(Array.from({ length: 24 }, () => invite(sender.client, newEmail("many"))));
    const statuses = answers.map((answer) => answer.status).sort();
    expect(statuses).toEqual([...Array(20).fill(200), ...Array(4).fill(429)]);
    expect(answers.find((answer) => answer.status === 429)?.body).toEqual({
      error: "You can send up to 20 invitations an hour. Try again later.",
    });

    // Another member's allowance is their own.
    expect((await invite(ben.client, newEmail())).status).toBe(200);
    // An hour later the allowance is back.
    await cloud.sql("update private.sent_mails set sent_at = sent_at - interval '61 minutes' where sent_by = $1", [
      sender.userId,
    ]);
    expect((await invite(sender.client, newEmail())).status).toBe(200);
  });

  it("lets one address receive 5 invitations an hour, from however many members", async () => {
    const to = newEmail("popular");
    const senders = [ann, ben];
    const answers = [];
    for (let i = 0; i < 7; i++) answers.push(await invite((senders[i % 2] as SignedIn).client, to));
    expect(answers.map((answer) => answer.status)).toEqual([200, 200, 200, 200, 200, 429, 429]);
    expect(answers[5]?.body).toEqual({
      error: "This address has received several invitations within the hour. Try again later.",
    });
    // Written differently, it is the same inbox.
    expect((await invite(ann.client, to.toUpperCase())).status).toBe(429);
    expect(await mailsTo(cloud, to)).toHaveLength(5);
  });

  it("counts plus-addressed and, at Gmail, dotted spellings as the one mailbox they reach", async () => {
    const box = newEmail("tagged").replace("@example.com", "");
    const tagged = Array.from({ length: 6 }, (_, n) => `${box}+${n}@example.com`);
    const answers = [];
    for (const to of tagged) answers.push((await invite(ann.client, to)).status);
    expect(answers).toEqual([200, 200, 200, 200, 200, 429]);
    // Gmail ignores dots; elsewhere a dotted address may be another person's.
    const gmail = `${box.replaceAll("-", "")}@gmail.com`;
    for (let i = 0; i < 5; i++) expect((await invite(ben.client, gmail)).status).toBe(200);
    expect((await invite(ben.client, `${gmail.slice(0, 3)}.${gmail.slice(3)}`)).status).toBe(429);
    expect((await invite(ben.client, `${box.slice(0, 3)}.${box.slice(3)}@example.com`)).status).toBe(200);
  });

  it("lets a member the creator removed join again only once the creator invites that address", async () => {
    const cleo = await signIn(cloud);
    await joinWithCode(cleo, household.invite_code);
    const removed = await ann.client
      .from("household_members")
      .delete()
      .eq("household_id", household.id)
      .eq("user_id", cleo.userId)
      .select("user_id");
    expect(removed.data).toHaveLength(1);
    const [renewed] = await cloud.sql<{ invite_code: string }>("select invite_code from households where id = $1", [
      household.id,
    ]);
    household.invite_code = renewed?.invite_code ?? "";
    await expect(joinWithCode(cleo, household.invite_code)).rejects.toThrow("no household has the code");
    // A member's invitation is not the creator's.
    expect((await invite(ben.client, cleo.email)).status).toBe(200);
    await expect(joinWithCode(cleo, household.invite_code)).rejects.toThrow("no household has the code");
    expect((await invite(ann.client, cleo.email.toUpperCase())).status).toBe(200);
    expect(await joinWithCode(cleo, household.invite_code)).toBe(household.id);
  });

  it("puts names on one line, without control characters, in the subject and the text", async () => {
    const to = newEmail("plain");
    const answer = await invite(ben.client, to, { memberName: "Sam\r\nInvite code: FAKE99\u001b[2J\u0085\t!" });
    expect(answer.status).toBe(200);
    const [mail] = await mailsTo(cloud, to);
    expect(mail?.text).toContain("Hi Sam Invite code: FAKE99 [2J !,\n");
    for (const part of [mail?.subject, mail?.text.replaceAll("\n", ""), mail?.html]) {
      // biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what must be absent
      expect(part).not.toMatch(/[\u0000-\u001f\u007f-\u009f]/);
    }
  });
});

describe("the functions' database role", () => {
  it("is kinloom_functions, never the superuser", async () => {
    // The functions have connected by now; postgres.js names its connections after itself.
    const roles = await cloud.sql<{ usename: string }>(
      "select distinct usename from pg_stat_activity where application_name = 'postgres.js'",
    );
    expect(roles).toEqual([{ usename: "kinloom_functions" }]);
  });
});
