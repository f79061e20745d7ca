import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredItem {
  id: string;
  name: string;
  category: string;
  addedById?: string;
  purchased: boolean;
  addedAt: string;
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

const NOW = "2025-03-12T18:30:00.000Z";

function member(id: string, name: string, color: string) {
  return { id, name, role: "parent", age: "", color };
}

const FAMILY = [member("ann", "Ann", "#ec4899"), member("ben", "Ben Lee", "#10b981")];

function item(id: string, category: string, fields: Partial<StoredItem> = {}): StoredItem {
  return { id, name: id, category, purchased: false, addedAt: "2025-03-01T00:00:00.000Z", ...fields };
}

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openShopping(viewport: { width: number; height: number }, doc: object) {
  const { context, page } = await app.open({ viewport, storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
  await page.clock.setFixedTime(NOW);
  await page.reload();
  // The sidebar at wide windows, the bottom bar at narrow ones.
  await page.getByRole("button", { name: "Shopping", exact: true }).filter({ visible: true }).first().click();
  await page.getByRole("heading", { level: 1, name: "Shopping" }).waitFor();
  return { context, page };
}

async function storedItems(page: Page): Promise<StoredItem[]> {
  return ((await storedDocument(page)) as { shopping: StoredItem[] }).shopping;
}

/** Each open group's heading and its rows' names, in screen order. */
async function groups(page: Page): Promise<[string, string[]][]> {
  const result: [string, string[]][] = [];
  for (const group of await page.getByRole("main").locator("section").all()) {
    const heading = (await group.getByRole("heading").textContent()) ?? "";
    const names = await group
      .getByRole("listitem")
      .evaluateAll((rows) => rows.map((row) => row.querySelector("p")?.textContent ?? ""));
    result.push([heading.replace(/\s+/g, " ").trim(), names]);
  }
  return result;
}

describe.each(VIEWPORTS)("shopping at $width × $height", (viewport) => {
  it("adds trimmed items at the top of their group; blank text adds nothing and stays", async () => {
    const { context, page } = await openShopping(viewport, { members: FAMILY, shopping: [item("Bread", "groceries")] });
    const text = page.getByRole("textbox", { name: "Item" });
    expect(await page.getByRole("combobox", { name: "Added by" }).inputValue()).toBe("ann");

    await text.fill("  Milk  ");
    await text.press("Enter");
    await page.getByText("Milk", { exact: true }).waitFor();
    expect(await text.inputValue()).toBe("");
    const [milk] = await storedItems(page);
    expect(milk).toEqual({
      id: milk?.id,
      name: "Milk",
      category: "groceries",
      addedById: "ann",
      purchased: false,
      addedAt: NOW,
    });

    await text.fill("   ");
    await text.press("Enter");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    expect(await text.inputValue()).toBe("   ");
    expect(await storedItems(page)).toHaveLength(2);

    // The choices survive an add; "Anyone" stores no adder.
    await page.getByRole("combobox", { name: "Category" }).selectOption({ label: "🐾 Pets" });
    await page.getByRole("combobox", { name: "Added by" }).selectOption({ label: "Anyone" });
    await text.fill("Cat food");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await text.fill("Litter");
    await text.press("Enter");
    await page.getByText("Litter", { exact: true }).waitFor();
    expect(await page.getByRole("combobox", { name: "Category" }).inputValue()).toBe("pets");
    const [litter] = await storedItems(page);
    expect(litter?.category).toBe("pets");
    expect(litter && "addedById" in litter).toBe(false);

    expect(await groups(page)).toEqual([
      ["🥦 Groceries (2)", ["Milk", "Bread"]],
      ["🐾 Pets (2)", ["Litter", "Cat food"]],
    ]);
    expect(await page.getByText("added by Ann").count()).toBe(1);
    await context.close();
  });

  it("with no members hides the member list and adds without an adder", async () => {
    const { context, page } = await openShopping(viewport, {});
    await page.getByText("The list is empty").waitFor();
    expect(await page.getByRole("combobox", { name: "Added by" }).count()).toBe(0);
    await page.getByRole("textbox", { name: "Item" }).fill("Soap");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByText("Soap", { exact: true }).waitFor();
    const [soap] = await storedItems(page);
    expect(soap && "addedById" in soap).toBe(false);
    await context.close();
  });

  it("shows added-by only for current members and an unknown category under Other", async () => {
    const { context, page } = await openShopping(viewport, {
      members: FAMILY,
      shopping: [
        item("Tyres", "garage", { addedById: "ben" }),
        item("Tape", "other", { addedById: "removed" }),
        item("Plasters", "health"),
      ],
    });
    expect(await groups(page)).toEqual([
      ["💊 Health (1)", ["Plasters"]],
      ["🛒 Other (2)", ["Tyres", "Tape"]],
    ]);
    expect(await page.getByText(/^added by/).allTextContents()).toEqual(["added by Ben Lee"]);
    await context.close();
  });

  it("moves purchased items to the folded section and unchecking puts them back in place", async () => {
    const { context, page } = await openShopping(viewport, {
      members: FAMILY,
      shopping: [item("Apples", "groceries"), item("Bread", "groceries"), item("Cheese", "groceries")],
    });
    expect(await page.getByRole("button", { name: "Clear purchased" }).count()).toBe(0);
    await page
      .getByRole("listitem")
      .filter({ hasText: "Bread" })
      .getByRole("button", { name: "Mark purchased" })
      .click();

    await page.getByText("Purchased (1)").waitFor();
    expect(await groups(page)).toEqual([["🥦 Groceries (2)", ["Apples", "Cheese"]]]);
    const unmark = page.getByRole("button", { name: "Unmark" });
    expect(await unmark.isVisible()).toBe(false);
    await page.getByText("Purchased (1)").click();
    expect(await unmark.isVisible()).toBe(true);
    await unmark.click();

    await page.getByText("Purchased (1)").waitFor({ state: "detached" });
    expect(await groups(page)).toEqual([["🥦 Groceries (3)", ["Apples", "Bread", "Cheese"]]]);
    expect((await storedItems(page)).map((i) => [i.name, i.purchased])).toEqual([
      ["Apples", false],
      ["Bread", false],
      ["Cheese", false],
    ]);
    await context.close();
  });

  it("shows All done! when everything is bought, and clears purchased items only on OK", async () => {
    const { context, page } = await openShopping(viewport, {
      members: FAMILY,
      shopping: [item("Apples", "groceries", { purchased: true }), item("Dog food", "pets", { purchased: true })],
    });
    await page.getByText("All done!").waitFor();
    expect(await page.getByText("Everything on the list is checked off. Nice work.").isVisible()).toBe(true);
    expect(await page.getByText("Purchased (2)").isVisible()).toBe(true);
    expect(await groups(page)).toEqual([]);

    const clear = page.getByRole("button", { name: "Clear purchased" });
    const question = page.getByRole("dialog");
    await clear.click();
    expect(await question.getByRole("heading").innerText()).toBe("Remove all checked items?");
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "detached" });
    expect(await storedItems(page)).toHaveLength(2);

    await clear.click();
    await question.getByRole("button", { name: "OK" }).click();
    await page.getByText("The list is empty").waitFor();
    expect(await storedItems(page)).toEqual([]);
    expect(await clear.count()).toBe(0);
    await context.close();
  });
});
