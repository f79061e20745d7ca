import type { Feature } from "../kit/screen";
import { ChoresScreen } from "./ChoresScreen";

export const choresFeature: Feature = { id: "chores", label: "Chores", icon: "check", screen: ChoresScreen };
