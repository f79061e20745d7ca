import { NOT_CONFIGURED } from "./auth";
import { type CloudClient, getCloudClient } from "./client";
import { describeCloudError } from "./errors";
import type { CloudErrorLike, Household } from "./types";

export const INVITE_CODE_LENGTH = 6;
export const PENDING_INVITE_KEY = "kinloom_pending_invite";
/** The cloud's rule for household names, which go into e-mail subjects and texts. */
export const HOUSEHOLD_NAME_MAX_LENGTH = 100;

const SCHEMA_HINT =
  '. If the message mentions "invite_code" or "row-level security", run supabase/schema-v2.sql in the Supabase SQL Editor.';

export interface MemberInvite {
  toEmail: string;
  memberName: string;
  householdName: string;
  inviteCode: string;
}

/** A member of a household as its creator sees it. */
export interface HouseholdMember {
  userId: string;
  email: string | null;
}

// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are what the rule refuses
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

/** Why the cloud would refuse this household name, in words for the person typing it; null when it is fine. */
export function householdNameProblem(name: string): string | null {
  // Counted in characters, as the database counts them, not in UTF-16 units.
  if ([...name].length > HOUSEHOLD_NAME_MAX_LENGTH) {
    return `A household name can have at most ${HOUSEHOLD_NAME_MAX_LENGTH} characters.`;
  }
  if (CONTROL_CHARACTER.test(name))
    return "A household name cannot contain tabs, line breaks or other control characters.";
  return null;
}

/** Trimmed and upper-cased, as codes are stored and looked up. */
export function normaliseInviteCode(code: string): string {
  return code.trim().toUpperCase();
}

interface HouseholdRow {
  id: string;
  name: string;
  created_by?: string | null;
}

/** The columns anyone in a household reads; the invite code is its creator's alone. */
const HOUSEHOLD_COLUMNS = "id,name,created_by";

/** The household as `userId` sees it: with the invite code when they created it. */
async function toHousehold(client: CloudClient, row: HouseholdRow, userId: string | null): Promise<Household> {
  const household = { id: row.id, name: row.name, invite_code: null, created_by: row.created_by ?? null };
  if (userId === null || row.created_by !== userId) return household;
  const { data, error } = await client.rpc("household_invite_code", { household: row.id });
  if (error) throw new Error(describeCloudError("Could not read the invite code", error));
  return { ...household, invite_code: typeof data === "string" ? data : null };
}

/** PostgREST's answer to `single()` when no row matched. */
const NO_ROW = "PGRST116";

/** The look-up of the user's household got no answer (no network, a server error, a refused token). */
export class HouseholdLookupFailed extends Error {
  constructor(readonly failure: CloudErrorLike) {
    super(describeCloudError("Could not look up your household", failure));
    this.name = "HouseholdLookupFailed";
  }
}

export interface HouseholdOperations {
  createHousehold(name: string, userId: string): Promise<Household>;
  joinHousehold(code: string, userId: string): Promise<Household>;
  leaveHousehold(householdId: string, userId: string): Promise<void>;
  /**
   * The user's household, or null when the cloud answers that there is none. Throws when it gets no
   * answer (HouseholdLookupFailed, or the client's own error), so that the caller asks again. A user
   * in several gets the membership listed first.
   */
  findMyHousehold(userId: string): Promise<Household | null>;
  sendMemberInvite(invite: MemberInvite): Promise<void>;
  /** The household's members; its creator sees them all, anyone else only themselves. */
  listMembers(householdId: string): Promise<HouseholdMember[]>;
  /**
   * The creator takes a member out of the household; from then on the cloud gives them nothing of it, and
   * they cannot join again until the creator invites them. Yields the household with the code the cloud
   * renewed in the same step, or null when it could not be read back.
   */
  removeMember(householdId: string, userId: string): Promise<Household | null>;
  /** The creator asks for a new invite code, which the cloud makes; the old one stops working. */
  renewInviteCode(household: Household): Promise<Household>;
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
    const problem = householdNameProblem(name);
    if (problem) throw new Error(problem);

    // The cloud makes the invite code and hands it back with the row.
    const inserted = await client.from("households").insert({ name }).select(HOUSEHOLD_COLUMNS).single();
    if (inserted.error || !inserted.data) {
      console.error("createHousehold > insert households:", inserted.error);
      throw new Error(describeCloudError("Insert households failed", inserted.error) + SCHEMA_HINT);
    }
    const household = await toHousehold(client, inserted.data as HouseholdRow, userId);

    const membership = await client
      .from("household_members")
      .insert({ household_id: household.id, user_id: userId, role: "parent" });
    if (membership.error) {
      console.error("createHousehold > insert household_members:", membership.error);
      throw new Error(describeCloudError("Insert household_members failed", membership.error));
    }

    // The welcome e-mail is a courtesy: it runs on after the household is handed back.
    const welcome = { householdName: name, inviteCode: household.invite_code };
    client.functions.invoke("send-household-welcome", { body: welcome }).then(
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

    // The cloud answers each look-up with the household the code opens, if any, and counts wrong ones;
    // the look-up then lets this account read that household and join it for a few minutes.
    const lookup = await client
      .from("join_requests")
      .insert({ invite_code: inviteCode })
      .select("household_id")
      .single();
    const householdId = (lookup.data as { household_id: string | null } | null)?.household_id;
    const found = householdId
      ? await client.from("households").select(HOUSEHOLD_COLUMNS).eq("id", householdId).maybeSingle()
      : { data: null, error: lookup.error };
    if (found.error) {
      console.error("joinHousehold > select households:", found.error);
      throw new Error(describeCloudError("Lookup failed", found.error));
    }
    if (!found.data) throw new Error("No household found with that code.");
    const household = await toHousehold(client, found.data as HouseholdRow, userId);

    const membership = await client
      .from("household_members")
      .upsert({ household_id: household.id, user_id: userId, role: "parent" }, { onConflict: "household_id,user_id" });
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
    const client = await getClient();
    if (!client) return null;
    const memberships = await client.from("household_members").select("household_id").eq("user_id", userId).limit(1);
    if (memberships.error) throw new HouseholdLookupFailed(memberships.error);
    const householdId = (memberships.data as { household_id: string }[] | null)?.[0]?.household_id;
    if (!householdId) return null;
    const { data, error } = await client.from("households").select(HOUSEHOLD_COLUMNS).eq("id", householdId).single();
    // No row: the household is gone, or no longer readable by this user.
    if (error && error.code !== NO_ROW) throw new HouseholdLookupFailed(error);
    if (!data) return null;
    try {
      return await toHousehold(client, data as HouseholdRow, userId);
    } catch {
      throw new HouseholdLookupFailed({ message: "Could not read the invite code" });
    }
  }

  async function sendMemberInvite(invite: MemberInvite): Promise<void> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const { error } = await client.functions.invoke("send-member-invite", { body: invite });
    if (error) throw new Error((await functionErrorMessage(error)) || "Could not send the invite.");
  }

  async function listMembers(householdId: string): Promise<HouseholdMember[]> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const { data, error } = await client
      .from("household_members")
      .select("user_id,email")
      .eq("household_id", householdId);
    if (error) throw new Error(describeCloudError("Could not load members", error));
    const rows = (data ?? []) as { user_id: string; email: string | null }[];
    return rows
      .map((row) => ({ userId: row.user_id, email: row.email }))
      .sort((a, b) => (a.email ?? "").localeCompare(b.email ?? ""));
  }

  async function removeMember(householdId: string, userId: string): Promise<Household | null> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    const { data, error } = await client
      .from("household_members")
      .delete()
      .eq("household_id", householdId)
      .eq("user_id", userId)
      .select("user_id");
    if (error) throw new Error(describeCloudError("Could not remove member", error));
    // The access rules turn a removal that is not allowed into one that removes nothing.
    if (!Array.isArray(data) || data.length === 0) throw new Error("Only the household's creator can remove members.");
    const renewed = await client.from("households").select(HOUSEHOLD_COLUMNS).eq("id", householdId).maybeSingle();
    const row = renewed.data as HouseholdRow | null;
    return row ? toHousehold(client, row, row.created_by ?? null).catch(() => null) : null;
  }

  async function renewInviteCode(household: Household): Promise<Household> {
    const client = await getClient();
    if (!client) throw new Error(NOT_CONFIGURED);
    // Setting the code asks for a new one: the cloud replaces whatever is sent with a code of its own.
    const { data, error } = await client
      .from("households")
      .update({ invite_code: household.invite_code ?? "" })
      .eq("id", household.id)
      .select(HOUSEHOLD_COLUMNS)
      .maybeSingle();
    if (error) throw new Error(describeCloudError("Could not make a new invite code", error));
    if (!data) throw new Error("Only the household's creator can make a new invite code.");
    const row = data as HouseholdRow;
    return toHousehold(client, row, row.created_by ?? null);
  }

  return {
    createHousehold,
    joinHousehold,
    leaveHousehold,
    findMyHousehold,
    sendMemberInvite,
    listMembers,
    removeMember,
    renewInviteCode,
  };
}

export const {
  createHousehold,
  joinHousehold,
  leaveHousehold,
  findMyHousehold,
  sendMemberInvite,
  listMembers,
  removeMember,
  renewInviteCode,
} = householdsOn(getCloudClient);

/** Keeps a code across the e-mail sign-in; the pending-invite joiner consumes it. */
export function savePendingInvite(code: string, storage: Pick<Storage, "setItem"> = localStorage): void {
  storage.setItem(PENDING_INVITE_KEY, normaliseInviteCode(code));
}
