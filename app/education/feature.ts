import type { Feature } from "../kit/screen";
import { EducationScreen } from "./EducationScreen";

export const educationFeature: Feature = { id: "education", label: "Education", icon: "cap", screen: EducationScreen };
