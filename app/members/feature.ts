import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const membersFeature: Feature = {
  id: "family",
  label: "Members",
  icon: "users",
  screen: fetched(() => import("./MembersScreen").then((m) => m.MembersScreen)),
};
