import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { FamilyState, ShoppingCategory, ShoppingItem } from "../state/types";
import {
  addShoppingItem,
  clearPurchased,
  openGroups,
  purchasedItems,
  removeShoppingItem,
  togglePurchased,
} from "./shopping";

const NOW = new Date("2025-03-12T18:30:00.000Z");

function item(id: string, category: string, purchased = false): ShoppingItem {
  return { id, name: id, category: category as ShoppingCategory, purchased, addedAt: "2025-03-01T00:00:00.000Z" };
}

function list(...items: ShoppingItem[]): FamilyState {
  return { ...defaultFamilyState(), shopping: items };
}

describe("addShoppingItem", () => {
  it("puts the trimmed item at the front, open, stamped with the UTC moment", () => {
    const doc = addShoppingItem(list(item("bread", "groceries")), { name: "  Milk  ", category: "groceries" }, NOW);
    const [added] = doc.shopping;
    expect(added).toEqual({
      id: added?.id,
      name: "Milk",
      category: "groceries",
      purchased: false,
      addedAt: "2025-03-12T18:30:00.000Z",
    });
    expect(doc.shopping.map((i) => i.name)).toEqual(["Milk", "bread"]);
  });

  it.each<[string, string | undefined, string | undefined]>([
    ["a member", "ann", "ann"],
    ["Anyone", undefined, undefined],
    ["Anyone as an empty choice", "", undefined],
  ])("records %s as the adder", (_, chosen, stored) => {
    const [added] = addShoppingItem(list(), { name: "Soap", category: "household", addedById: chosen }, NOW).shopping;
    expect(added?.addedById).toBe(stored);
    expect(Object.keys(added ?? {}).includes("addedById")).toBe(stored !== undefined);
  });

  it.each(["", "   ", "\t\n"])("adds nothing for %j", (name) => {
    const doc = list();
    expect(addShoppingItem(doc, { name, category: "groceries" }, NOW)).toBe(doc);
  });
});

describe("openGroups", () => {
  it("follows the category order, keeps list order inside a group, and skips purchased items", () => {
    const doc = list(
      item("treats", "pets"),
      item("milk", "groceries"),
      item("bread", "groceries", true),
      item("eggs", "groceries"),
      item("plasters", "health"),
    );
    expect(openGroups(doc).map((g) => [g.category.id, g.items.map((i) => i.id)])).toEqual([
      ["groceries", ["milk", "eggs"]],
      ["health", ["plasters"]],
      ["pets", ["treats"]],
    ]);
  });

  it("shows an item of an unknown or missing category under Other, in list order with its own items", () => {
    const { category: _, ...noCategory } = item("mystery", "x");
    const doc = list(item("tyres", "garage"), item("tape", "other"), noCategory as ShoppingItem);
    expect(openGroups(doc).map((g) => [g.category.label, g.category.emoji, g.items.map((i) => i.id)])).toEqual([
      ["Other", "🛒", ["tyres", "tape", "mystery"]],
    ]);
  });

  it("is empty when every item is purchased", () => {
    expect(openGroups(list(item("milk", "groceries", true)))).toEqual([]);
  });
});

describe("purchasing and clearing", () => {
  it("unchecking returns an item to its old place in its group", () => {
    const doc = list(item("a", "groceries"), item("b", "groceries"), item("c", "groceries"));
    const bought = togglePurchased(doc, "b");
    expect(openGroups(bought)[0]?.items.map((i) => i.id)).toEqual(["a", "c"]);
    expect(purchasedItems(bought).map((i) => i.id)).toEqual(["b"]);
    expect(openGroups(togglePurchased(bought, "b"))[0]?.items.map((i) => i.id)).toEqual(["a", "b", "c"]);
  });

  it("clears only purchased items, and changes nothing when none are", () => {
    const doc = list(item("a", "groceries", true), item("b", "kids"), item("c", "pets", true));
    expect(clearPurchased(doc).shopping.map((i) => i.id)).toEqual(["b"]);
    const open = list(item("b", "kids"));
    expect(clearPurchased(open)).toBe(open);
  });

  it("removes one item by id", () => {
    const doc = list(item("a", "groceries"), item("b", "kids"));
    expect(removeShoppingItem(doc, "a").shopping.map((i) => i.id)).toEqual(["b"]);
    expect(removeShoppingItem(doc, "zzz")).toBe(doc);
  });
});
