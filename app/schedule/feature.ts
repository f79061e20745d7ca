import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const scheduleFeature: Feature = {
  id: "activities",
  label: "Schedule",
  icon: "calendar",
  screen: fetched(() => import("./ScheduleScreen").then((m) => m.ScheduleScreen)),
};
