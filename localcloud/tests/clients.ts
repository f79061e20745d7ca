// Test helpers: supabase-js clients against a local cloud, and sign-in through the mail outbox.

import { randomUUID } from "node:crypto";
import type { RealtimeClientOptions } from "@supabase/realtime-js";
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import type { LocalCloud, Mail } from "../launch";

// Node 20 has no WebSocket of its own. ws speaks the same protocol; its event types differ from the DOM's
// only in details the realtime client never touches, so its constructor is passed under the client's type.
const transport = WebSocket as unknown as RealtimeClientOptions["transport"];

/** A client as the app makes it, minus the browser: the session lives in memory and nothing runs on timers. */
/** A client; with `from`, one that localcloud counts as that address (as a reverse proxy would report it). */
export function newClient(cloud: LocalCloud, from?: string): SupabaseClient {
  return createClient(cloud.url, cloud.publicKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport },
    ...(from !== undefined && { global: { headers: { "X-Forwarded-For": from } } }),
  });
}

/** An address no other test uses, so that the per-address send limit never gets in the way. */
export function newEmail(name = "user"): string {
  return `${name}-${randomUUID().slice(0, 8)}@example.com`;
}

/** The mails sent to `address` so far, oldest first; with `afterId`, only those sent after that mail. */
export async function mailsTo(cloud: LocalCloud, address: string, afterId = 0): Promise<Mail[]> {
  return (await cloud.mails()).filter((mail) => mail.to === address && mail.id > afterId);
}

/** The id of the latest mail in the outbox, 0 when it is empty: a mark for `mailsTo`. */
export async function lastMailId(cloud: LocalCloud): Promise<number> {
  return (await cloud.mails()).at(-1)?.id ?? 0;
}

/** The latest mail to `address`, waiting briefly for it to arrive. */
export async function lastMailTo(cloud: LocalCloud, address: string): Promise<Mail> {
  for (let attempt = 0; attempt < 50; attempt++) {
    const mail = (await mailsTo(cloud, address)).at(-1);
    if (mail !== undefined) return mail;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no mail to ${address}`);
}

/** The six-digit code of a sign-in mail. */
export function codeIn(mail: Mail): string {
  const code = /\b(\d{6})\b/.exec(mail.text)?.[1];
  if (code === undefined) throw new Error(`no code in: ${mail.text}`);
  return code;
}

/** The sign-in link of a sign-in mail. */
export function linkIn(mail: Mail): string {
  const link = /(https?:\/\/\S+\/auth\/v1\/verify\?[^\s"<>]+)/.exec(mail.text)?.[1];
  if (link === undefined) throw new Error(`no link in: ${mail.text}`);
  return link;
}

export interface SignedIn {
  client: SupabaseClient;
  session: Session;
  userId: string;
  email: string;
}

/** A new account signed in with the code from its mail; with `from`, its client counts as that address. */
export async function signIn(cloud: LocalCloud, email = newEmail(), from?: string): Promise<SignedIn> {
  const client = newClient(cloud, from);
  const sent = await client.auth.signInWithOtp({ email });
  if (sent.error) throw sent.error;
  const { data, error } = await client.auth.verifyOtp({
    email,
    token: codeIn(await lastMailTo(cloud, email)),
    type: "email",
  });
  if (error || !data.session || !data.user) throw error ?? new Error("no session");
  return { client, session: data.session, userId: data.user.id, email };
}

/** The app's join path: the code looked up, then the membership upserted. */
export async function joinWithCode(user: SignedIn, code: string): Promise<string> {
  const lookup = await user.client.from("join_requests").insert({ invite_code: code }).select("household_id").single();
  if (lookup.error) throw lookup.error;
  const householdId = (lookup.data as { household_id: string | null }).household_id;
  if (householdId === null) throw new Error(`no household has the code ${code}`);
  const joined = await user.client
    .from("household_members")
    .upsert(
      { household_id: householdId, user_id: user.userId, role: "parent" },
      { onConflict: "household_id,user_id" },
    );
  if (joined.error) throw joined.error;
  return householdId;
}

/** The columns of a household anyone in it reads; its invite code is its creator's alone. */
export const HOUSEHOLD_COLUMNS = "id,name,created_by";

export interface CreatedHousehold {
  id: string;
  name: string;
  created_by: string;
  invite_code: string;
}

/** A household inserted by `user` and read back as the app does, with the code its creator alone may read. */
export async function insertHousehold(user: Pick<SignedIn, "client">, name: string): Promise<CreatedHousehold> {
  const inserted = await user.client.from("households").insert({ name }).select(HOUSEHOLD_COLUMNS).single();
  if (inserted.error) throw inserted.error;
  const row = inserted.data as Omit<CreatedHousehold, "invite_code">;
  const code = await user.client.rpc("household_invite_code", { household: row.id });
  if (code.error) throw code.error;
  return { ...row, invite_code: code.data as string };
}
