import type { ComponentType } from "preact";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { IconName } from "./Icon";
import type { ComponentCode } from "./onDemand";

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
}

/** What a feature tells the frame about itself; the frame builds its sections and start-up from the list. */
export interface Feature {
  id: SectionId;
  label: string;
  icon: IconName;
  screen: ComponentCode<ScreenProps>;
  /** What the feature does to the document when it is first shown and whenever household mode switches on or off. */
  catchUp?: (doc: FamilyState, now: Date) => FamilyState;
  /** What keeps working whatever section is shown. */
  background?: ComponentType<{ doc: FamilyState }>;
}
