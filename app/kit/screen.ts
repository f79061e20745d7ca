import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";

/** The sections of the program, each shown by one screen. */
export type SectionId =
  | "home"
  | "calendar"
  | "activities"
  | "chores"
  | "shopping"
  | "finances"
  | "goals"
  | "education"
  | "reminders"
  | "family";

/** What the frame hands every screen; a screen takes what it needs. */
export interface ScreenProps {
  doc: FamilyState;
  update: Update;
  navigate: (id: SectionId) => void;
  /** Sends a member an invitation to the linked household; none outside household mode. */
  inviteMember: MemberInviter | null;
}

export interface MemberInvitation {
  email: string;
  /** As typed in the member's dialog; may be empty. */
  memberName: string;
}

/** Sends one invitation; a failure comes back as the text to show, never thrown. */
export type MemberInviter = (invitation: MemberInvitation) => Promise<{ sent: true } | { sent: false; error: string }>;
