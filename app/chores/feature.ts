import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const choresFeature: Feature = {
  id: "chores",
  label: "Chores",
  icon: "check",
  screen: fetched(() => import("./ChoresScreen").then((m) => m.ChoresScreen)),
};
