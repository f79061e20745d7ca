import type { Feature } from "../kit/screen";
import { MembersScreen } from "./MembersScreen";

export const membersFeature: Feature = { id: "family", label: "Members", icon: "users", screen: MembersScreen };
