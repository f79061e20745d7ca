import type { ComponentType } from "preact";
import { ChoresScreen } from "../chores/ChoresScreen";
import { ShoppingScreen } from "../chores/ShoppingScreen";
import type { ScreenProps, SectionId } from "../kit/screen";
import { EducationScreen } from "../money/EducationScreen";
import { FinancesScreen } from "../money/FinancesScreen";
import { GoalsScreen } from "../money/GoalsScreen";
import { CalendarScreen } from "../planner/CalendarScreen";
import { HomeScreen } from "../planner/HomeScreen";
import { MembersScreen } from "../planner/MembersScreen";
import { RemindersScreen } from "../planner/RemindersScreen";
import { ScheduleScreen } from "../planner/ScheduleScreen";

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
