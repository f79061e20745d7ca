import type { Feature } from "../kit/screen";
import { GoalsScreen } from "./GoalsScreen";

export const goalsFeature: Feature = { id: "goals", label: "Goals", icon: "target", screen: GoalsScreen };
