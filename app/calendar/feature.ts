import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const calendarFeature: Feature = {
  id: "calendar",
  label: "Calendar",
  icon: "calendar",
  screen: fetched(() => import("./CalendarScreen").then((m) => m.CalendarScreen)),
};
