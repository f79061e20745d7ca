import type { Household } from "./types";

export const INVITE_CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
export const INVITE_CODE_LENGTH = 6;
export const PENDING_INVITE_KEY = "kinloom_pending_invite";

export interface MemberInvite {
  toEmail: string;
  memberName: string;
  householdName: string;
  inviteCode: string;
}

/** A fresh code: six characters drawn uniformly from an alphabet without 0, 1, I and O. */
export function newInviteCode(random: () => number = Math.random): string {
  throw new Error("not implemented");
}

/** Trimmed and upper-cased, as codes are stored and looked up. */
export function normaliseInviteCode(code: string): string {
  return code.trim().toUpperCase();
}

export async function createHousehold(name: string, userId: string): Promise<Household> {
  throw new Error("not implemented");
}

export async function joinHousehold(code: string, userId: string): Promise<Household> {
  throw new Error("not implemented");
}

export async function leaveHousehold(householdId: string, userId: string): Promise<void> {
  throw new Error("not implemented");
}

/** The user's household, or none; never fails. */
export async function findMyHousehold(userId: string): Promise<Household | null> {
  throw new Error("not implemented");
}

export async function sendMemberInvite(invite: MemberInvite): Promise<void> {
  throw new Error("not implemented");
}

/** Keeps a code across the e-mail sign-in; the pending-invite joiner consumes it. */
export function savePendingInvite(code: string, storage: Pick<Storage, "setItem"> = localStorage): void {
  throw new Error("not implemented");
}
