import type { Feature } from "../kit/screen";
import { ScheduleScreen } from "./ScheduleScreen";

export const scheduleFeature: Feature = {
  id: "activities",
  label: "Schedule",
  icon: "calendar",
  screen: ScheduleScreen,
};
