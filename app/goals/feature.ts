import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const goalsFeature: Feature = {
  id: "goals",
  label: "Goals",
  icon: "target",
  screen: fetched(() => import("./GoalsScreen").then((m) => m.GoalsScreen)),
};
