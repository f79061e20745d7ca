import type { Update } from "../state/holder";
import type { FamilyState, Household } from "../state/types";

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
  /** The linked household in household mode; none in local mode. */
  household: Household | null;
}
