import { bundled } from "../kit/onDemand";
import type { Feature } from "../kit/screen";
import { HomeScreen } from "./HomeScreen";

export const homeFeature: Feature = { id: "home", label: "Home", icon: "home", screen: bundled(HomeScreen) };
