import { NOT_CONFIGURED } from "./auth";
import { type CloudClient, getCloudClient } from "./client";
import { describeCloudError } from "./errors";
import type { Household } from "./types";

export const INVITE_CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
export const INVITE_CODE_LENGTH = 6;
export const PENDING_INVITE_KEY = "kinloom_pending_invite";

/** The schema's join path: a household is readable by its code only to whoever presents that code. */
const INVITE_CODE_HEADER = "x-invite-code";

const SCHEMA_HINT =
  '. If the message mentions "invite_code" or "row-level security", run supabase/schema-v2.sql in the Supabase SQL Editor.';

export interface MemberInvite {
  toEmail: string;
  memberName: string;
  householdName: string;
  inviteCode: string;
}

/** A fresh code: six characters drawn uniformly from an alphabet without 0, 1, I and O. */
export function newInviteCode(random: () => number = Math.random): string {
  let code = "";
  for (let i = 0; i < INVITE_CODE_LENGTH; i++) {
    code += INVITE_CODE_ALPHABET[Math.floor(random() * INVITE_CODE_ALPHABET.length)];
  }
  return code;
}

/** Trimmed and upper-cased, as codes are stored and looked up. */
export function normaliseInviteCode(code: string): string {
  return code.trim().toUpperCase();
}

interface HouseholdRow {
  id: string;
  name: string;
  invite_code: string;
}

function toHousehold(row: HouseholdRow): Household {
  return { id: row.id, name: row.name, invite_code: row.invite_code };
}

export interface HouseholdOperations {
  createHousehold(name: string, userId: string): Promise<Household>;
  joinHousehold(code: string, userId: string): Promise<Household>;
  leaveHousehold(householdId: string, userId: string): Promise<void>;
  /** The user's household, or none; never fails. A user in several gets the membership listed first. */
  findMyHousehold(userId: string): Promise<Household | null>;
  sendMemberInvite(invite: MemberInvite): Promise<void>;
}

/** What an edge function said about its failure: its JSON `{error}` answer, else the client's message. */
async function functionErrorMessage(error: { message?: string; context?: unknown }): Promise<string> {
  const context = error.context as { json?: () => Promise<unknown> } | undefined;
  if (typeof context?.json === "function") {
    try {
      const body = (await context.json()) as { error?: unknown } | null;
      if (typeof body?.error === "string" && body.error) return body.error;
    } catch {
      // Not JSON: fall back to the client's own message.
    }
  }
  return error.message ?? "";
}

/** The household operations through the given connection. */
export function householdsOn(getClient: () => Promise<CloudClient | null>): HouseholdOperations {
  async function createHousehold(name: string, userId: string): Promise<Household> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const inviteCode = newInviteCode();

    const inserted = await client.from("households").insert({ name, invite_code: inviteCode }).select().single();
    if (inserted.error || !inserted.data) {
      console.error("createHousehold > insert households:", inserted.error);
      throw new Error(describeCloudError("Insert households failed", inserted.error) + SCHEMA_HINT);
    }
    const household = toHousehold(inserted.data as HouseholdRow);

    const membership = await client
      .from("household_members")
      .insert({ household_id: household.id, user_id: userId, role: "parent" });
    if (membership.error) {
      console.error("createHousehold > insert household_members:", membership.error);
      throw new Error(describeCloudError("Insert household_members failed", membership.error));
    }

    // The welcome e-mail is a courtesy: it runs on after the household is handed back.
    client.functions.invoke("send-household-welcome", { body: { householdName: name, inviteCode } }).then(
      ({ error }) => {
        if (error) console.warn("Welcome email skipped:", error.message);
      },
      (thrown: unknown) => console.warn("Welcome email skipped:", thrown),
    );
    return household;
  }

  async function joinHousehold(code: string, userId: string): Promise<Household> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const inviteCode = normaliseInviteCode(code);

    const found = await client
      .from("households")
      .select("*")
      .eq("invite_code", inviteCode)
      .setHeader(INVITE_CODE_HEADER, inviteCode)
      .maybeSingle();
    if (found.error) {
      console.error("joinHousehold > select households:", found.error);
      throw new Error(describeCloudError("Lookup failed", found.error));
    }
    if (!found.data) throw new Error("No household found with that code.");
    const household = toHousehold(found.data as HouseholdRow);

    const membership = await client
      .from("household_members")
      .upsert({ household_id: household.id, user_id: userId, role: "parent" }, { onConflict: "household_id,user_id" })
      .setHeader(INVITE_CODE_HEADER, inviteCode);
    if (membership.error) {
      console.error("joinHousehold > insert household_members:", membership.error);
      throw new Error(describeCloudError("Insert household_members failed", membership.error));
    }
    return household;
  }

  async function leaveHousehold(householdId: string, userId: string): Promise<void> {
    const client = await getClient();
    if (!client) return;
    const { error } = await client
      .from("household_members")
      .delete()
      .eq("household_id", householdId)
      .eq("user_id", userId);
    if (error) {
      console.error("leaveHousehold failed:", error);
      throw new Error(describeCloudError("Could not leave household", error));
    }
  }

  async function findMyHousehold(userId: string): Promise<Household | null> {
    try {
      const client = await getClient();
      if (!client) return null;
      const memberships = await client.from("household_members").select("household_id").eq("user_id", userId).limit(1);
      const householdId = (memberships.data as { household_id: string }[] | null)?.[0]?.household_id;
      if (!householdId) return null;
      const { data } = await client.from("households").select("*").eq("id", householdId).single();
      return data ? toHousehold(data as HouseholdRow) : null;
    } catch {
      return null;
    }
  }

  async function sendMemberInvite(invite: MemberInvite): Promise<void> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const { error } = await client.functions.invoke("send-member-invite", { body: invite });
    if (error) throw new Error((await functionErrorMessage(error)) || "Could not send the invite.");
  }

  return { createHousehold, joinHousehold, leaveHousehold, findMyHousehold, sendMemberInvite };
}

export const { createHousehold, joinHousehold, leaveHousehold, findMyHousehold, sendMemberInvite } =
  householdsOn(getCloudClient);

/** Keeps a code across the e-mail sign-in; the pending-invite joiner consumes it. */
export function savePendingInvite(code: string, storage: Pick<Storage, "setItem"> = localStorage): void {
  storage.setItem(PENDING_INVITE_KEY, normaliseInviteCode(code));
}
