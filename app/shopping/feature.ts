import type { Feature } from "../kit/screen";
import { ShoppingScreen } from "./ShoppingScreen";

export const shoppingFeature: Feature = { id: "shopping", label: "Shopping", icon: "wallet", screen: ShoppingScreen };
