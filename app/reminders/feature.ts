import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";
import { ReminderWatch } from "./ReminderWatch";
// Due reminders are announced whatever section is shown, once the reminder service is on.
export const remindersFeature: Feature = {
  id: "reminders",
  label: "Reminders",
  icon: "bell",
  screen: fetched(() => import("./RemindersScreen").then((m) => m.RemindersScreen)),
  background: ReminderWatch,
};
