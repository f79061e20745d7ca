import type { Feature } from "../kit/screen";
import { RemindersScreen } from "./RemindersScreen";
import { ReminderWatch } from "./ReminderWatch";
// Due reminders are announced whatever section is shown, once the reminder service is on.
export const remindersFeature: Feature = {
  id: "reminders",
  label: "Reminders",
  icon: "bell",
  screen: RemindersScreen,
  background: ReminderWatch,
};
