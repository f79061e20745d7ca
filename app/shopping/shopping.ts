import { newId } from "../state/ids";
import { removeById, toggleById } from "../state/lists";
import type { FamilyState, ShoppingCategory, ShoppingItem } from "../state/types";

export interface ShoppingCategoryInfo {
  id: ShoppingCategory;
  label: string;
  emoji: string;
}

const OTHER: ShoppingCategoryInfo = { id: "other", label: "Other", emoji: "🛒" };

/** The order of the groups on screen and of the choices in the add row. */
export const SHOPPING_CATEGORIES: readonly ShoppingCategoryInfo[] = [
  { id: "groceries", label: "Groceries", emoji: "🥦" },
  { id: "household", label: "Household", emoji: "🧻" },
  { id: "kids", label: "Kids", emoji: "🧸" },
  { id: "health", label: "Health", emoji: "💊" },
  { id: "pets", label: "Pets", emoji: "🐾" },
  OTHER,
];

/** The category an item is shown under; an id none of ours (written by something else) reads as "Other". */
export function shoppingCategory(id: string): ShoppingCategoryInfo {
  return SHOPPING_CATEGORIES.find((c) => c.id === id) ?? OTHER;
}

export interface NewItem {
  name: string;
  category: ShoppingCategory;
  /** Absent for "Anyone". */
  addedById?: string;
}

/** Puts a new item at the front of the list, its name trimmed; blank text adds nothing. */
export function addShoppingItem(doc: FamilyState, item: NewItem, now: Date): FamilyState {
  const name = item.name.trim();
  if (name === "") return doc;
  const added: ShoppingItem = {
    id: newId(now.getTime()),
    name,
    category: item.category,
    ...(item.addedById ? { addedById: item.addedById } : {}),
    purchased: false,
    addedAt: now.toISOString(),
  };
  return { ...doc, shopping: [added, ...doc.shopping] };
}

export function togglePurchased(doc: FamilyState, id: string): FamilyState {
  const shopping = toggleById(doc.shopping, id, "purchased");
  return shopping === doc.shopping ? doc : { ...doc, shopping };
}

export function removeShoppingItem(doc: FamilyState, id: string): FamilyState {
  const shopping = removeById(doc.shopping, id);
  return shopping === doc.shopping ? doc : { ...doc, shopping };
}

export function clearPurchased(doc: FamilyState): FamilyState {
  return doc.shopping.some((i) => i.purchased) ? { ...doc, shopping: doc.shopping.filter((i) => !i.purchased) } : doc;
}

export interface ShoppingGroup {
  category: ShoppingCategoryInfo;
  items: readonly ShoppingItem[];
}

/** Open items by category in category order, each group in list order (newest first); empty groups left out. */
export function openGroups(doc: FamilyState): readonly ShoppingGroup[] {
  const open = doc.shopping.filter((i) => !i.purchased);
  return SHOPPING_CATEGORIES.map((category) => ({
    category,
    items: open.filter((i) => shoppingCategory(i.category).id === category.id),
  })).filter((g) => g.items.length > 0);
}

export function purchasedItems(doc: FamilyState): readonly ShoppingItem[] {
  return doc.shopping.filter((i) => i.purchased);
}
