import type { ComponentType } from "preact";
import { ChoresScreen } from "../chores/ChoresScreen";
import { ShoppingScreen } from "../chores/ShoppingScreen";
import type { Household } from "../cloud/types";
import { EducationScreen } from "../money/EducationScreen";
import { FinancesScreen } from "../money/FinancesScreen";
import { GoalsScreen } from "../money/GoalsScreen";
import { CalendarScreen } from "../planner/CalendarScreen";
import { HomeScreen } from "../planner/HomeScreen";
import { MembersScreen } from "../planner/MembersScreen";
import { RemindersScreen } from "../planner/RemindersScreen";
import { ScheduleScreen } from "../planner/ScheduleScreen";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { SectionId } from "./sections";

export interface ScreenProps {
  doc: FamilyState;
  update: Update;
  navigate: (id: SectionId) => void;
  /** The linked household in household mode; none in local mode. */
  household: Household | null;
}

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
