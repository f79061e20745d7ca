import type { ComponentType } from "preact";
import { ChoresScreen } from "../chores/ChoresScreen";
import { ShoppingScreen } from "../chores/ShoppingScreen";
import type { ScreenProps, SectionId } from "../kit/screen";
import { EducationScreen } from "../money/EducationScreen";
import { FinancesScreen } from "../money/FinancesScreen";
import { GoalsScreen } from "../money/GoalsScreen";
import { postRecurringTransactions } from "../money/recurring";
import { CalendarScreen } from "../planner/CalendarScreen";
import { HomeScreen } from "../planner/HomeScreen";
import { MembersScreen } from "../planner/MembersScreen";
import { RemindersScreen } from "../planner/RemindersScreen";
import { ReminderWatch } from "../planner/ReminderWatch";
import { ScheduleScreen } from "../planner/ScheduleScreen";
import type { FamilyState } from "../state/types";

/** The screen of each section. Screens take what they need from the common inputs. */
export const SCREENS: Record<SectionId, ComponentType<ScreenProps>> = {
  home: HomeScreen,
  calendar: CalendarScreen,
  activities: ScheduleScreen,
  chores: ChoresScreen,
  shopping: ShoppingScreen,
  finances: FinancesScreen,
  goals: GoalsScreen,
  education: EducationScreen,
  reminders: RemindersScreen,
  family: MembersScreen,
};

/** What keeps working whatever section is shown: due reminders, once the reminder service is on. */
export const BACKGROUND: ComponentType<{ doc: FamilyState }>[] = [ReminderWatch];

/**
 * What the features do to the document when it is first shown and whenever household mode switches
 * on or off: post the recurring transactions that have come due.
 */
export function catchUp(doc: FamilyState, now: Date): FamilyState {
  return postRecurringTransactions(doc, now);
}
