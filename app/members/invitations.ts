import { createContext } from "preact";

export interface MemberInvitation {
  email: string;
  /** As typed in the member's dialog; may be empty. */
  memberName: string;
}

/** Sends one invitation; a failure comes back as the text to show, never thrown. */
export type MemberInviter = (invitation: MemberInvitation) => Promise<{ sent: true } | { sent: false; error: string }>;

/** Sends invitations to the linked household; none outside household mode, and none in a plain browser test. */
export const MemberInviterContext = createContext<MemberInviter | null>(null);
