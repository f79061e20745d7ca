import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const educationFeature: Feature = {
  id: "education",
  label: "Education",
  icon: "cap",
  screen: fetched(() => import("./EducationScreen").then((m) => m.EducationScreen)),
};
