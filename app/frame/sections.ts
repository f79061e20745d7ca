import type { IconName } from "../kit/Icon";
import type { SectionId } from "../kit/screen";

export type { SectionId };

export interface Section {
  id: SectionId;
  label: string;
  icon: IconName;
}

/** Every section in display order: the sidebar, the slide-in menu and the sheet all follow it. */
export const SECTIONS: readonly Section[] = [
  { id: "home", label: "Home", icon: "home" },
  { id: "calendar", label: "Calendar", icon: "calendar" },
  { id: "activities", label: "Schedule", icon: "calendar" },
  { id: "chores", label: "Chores", icon: "check" },
  { id: "shopping", label: "Shopping", icon: "wallet" },
  { id: "finances", label: "Finances", icon: "wallet" },
  { id: "goals", label: "Goals", icon: "target" },
  { id: "education", label: "Education", icon: "cap" },
  { id: "reminders", label: "Reminders", icon: "bell" },
  { id: "family", label: "Members", icon: "users" },
];

/** The sections of the narrow window's bottom bar, in its order. */
export const PRIMARY_SECTIONS: readonly SectionId[] = ["home", "calendar", "chores", "shopping"];

/** A section reached through "More" in a narrow window. */
export function isFurtherSection(id: SectionId): boolean {
  return !PRIMARY_SECTIONS.includes(id);
}

export function sectionById(id: SectionId): Section {
  const section = SECTIONS.find((s) => s.id === id);
  if (!section) throw new Error(`Kinloom: unknown section ${id}`);
  return section;
}
