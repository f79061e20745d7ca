import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";

export const shoppingFeature: Feature = {
  id: "shopping",
  label: "Shopping",
  icon: "wallet",
  screen: fetched(() => import("./ShoppingScreen").then((m) => m.ShoppingScreen)),
};
