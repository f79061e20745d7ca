import { calendarFeature } from "../calendar/feature";
import { choresFeature } from "../chores/feature";
import { educationFeature } from "../education/feature";
import { financesFeature } from "../finances/feature";
import { goalsFeature } from "../goals/feature";
import { homeFeature } from "../home/feature";
import type { Feature, SectionId } from "../kit/screen";
import { membersFeature } from "../members/feature";
import { remindersFeature } from "../reminders/feature";
import { scheduleFeature } from "../schedule/feature";
import { shoppingFeature } from "../shopping/feature";
import type { FamilyState } from "../state/types";

export type { Feature, SectionId };

/** Every section in display order: the sidebar, the slide-in menu and the sheet all follow it. */
export const FEATURES: readonly Feature[] = [
  homeFeature,
  calendarFeature,
  scheduleFeature,
  choresFeature,
  shoppingFeature,
  financesFeature,
  goalsFeature,
  educationFeature,
  remindersFeature,
  membersFeature,
];

/** The sections of the narrow window's bottom bar, in its order. */
export const PRIMARY_SECTIONS: readonly SectionId[] = ["home", "calendar", "chores", "shopping"];

/** A section reached through "More" in a narrow window. */
export function isFurtherSection(id: SectionId): boolean {
  return !PRIMARY_SECTIONS.includes(id);
}

export function featureById(id: SectionId): Feature {
  const feature = FEATURES.find((f) => f.id === id);
  if (!feature) throw new Error(`Kinloom: unknown section ${id}`);
  return feature;
}

/** What keeps working whatever section is shown. */
export const BACKGROUND = FEATURES.flatMap((f) => (f.background ? [f.background] : []));

/** Every feature's pass over the document when it is first shown and whenever household mode switches on or off. */
export function catchUp(doc: FamilyState, now: Date): FamilyState {
  return FEATURES.reduce((d, f) => (f.catchUp ? f.catchUp(d, now) : d), doc);
}

/**
 * Fetches every screen's code a moment after the start, so a change of section does not wait for
 * it, and a page opened in a browser keeps every section if the network goes away.
 */
export function fetchEveryScreen(): void {
  for (const { screen, label } of FEATURES) {
    screen.load().catch((error: unknown) => console.error(`Kinloom: cannot load ${label}`, error));
  }
}
