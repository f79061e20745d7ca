import type { Feature } from "../kit/screen";
import { CalendarScreen } from "./CalendarScreen";

export const calendarFeature: Feature = { id: "calendar", label: "Calendar", icon: "calendar", screen: CalendarScreen };
