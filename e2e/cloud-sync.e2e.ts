import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { STORAGE_KEY, storedDocument } from "./support/app";
import { CloudAppHarness, newEmail } from "./support/cloudApp";

// Two browser contexts as two devices of one household, editing the shopping list at the same
// time, offline, and undoing each other's changes. The tests run in order on one household.

interface Device {
  context: BrowserContext;
  page: Page;
}

const sidebar = (page: Page) => page.getByRole("complementary");
const householdBox = (page: Page) => sidebar(page).getByRole("region", { name: "Household" });

async function signIn(page: Page, email: string): Promise<void> {
  await page.getByRole("textbox", { name: "Email" }).fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
  await page.getByRole("textbox", { name: "Or enter the code from the email" }).fill(await harness.signInCode(email));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.getByText(email).waitFor();
}

async function openShopping(page: Page): Promise<void> {
  await sidebar(page).getByRole("button", { name: "Shopping", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Shopping" }).waitFor();
}

async function shoppingNames(page: Page): Promise<string[]> {
  const doc = (await storedDocument(page)) as { shopping: { name: string }[] };
  return doc.shopping.map((item) => item.name).sort();
}

async function typeItem(page: Page, name: string): Promise<void> {
  await page.getByRole("textbox", { name: "Item" }).fill(name);
}

const addTyped = (page: Page) => page.getByRole("button", { name: "Add", exact: true }).click();

async function addItem(page: Page, name: string): Promise<void> {
  await typeItem(page, name);
  await addTyped(page);
}

let harness: CloudAppHarness;
let a: Device;
let b: Device;

beforeAll(async () => {
  harness = await CloudAppHarness.start();
  const inHouseholdMode = { [STORAGE_KEY]: JSON.stringify({ sharing: { active: true } }) };

  a = await harness.app.open({ storage: inHouseholdMode });
  await signIn(a.page, newEmail("pat"));
  await a.page.getByRole("textbox", { name: "Household name" }).fill("The Parks");
  await a.page.getByRole("button", { name: "Create household", exact: true }).click();
  await householdBox(a.page).getByText("The Parks").waitFor();
  const [row] = await harness.cloud.sql<{ invite_code: string }>(
    "select invite_code from households where name = 'The Parks'",
  );

  b = await harness.app.open({ storage: inHouseholdMode });
  await signIn(b.page, newEmail("quin"));
  await b.page.getByRole("tab", { name: "Join with code" }).click();
  await b.page.getByRole("textbox", { name: "Invite code" }).fill(row?.invite_code ?? "");
  await b.page.getByRole("button", { name: "Join household", exact: true }).click();
  await householdBox(b.page).getByText("The Parks").waitFor();
  await Promise.all([openShopping(a.page), openShopping(b.page)]);
}, 240_000);

afterAll(() => harness?.stop());

describe("a shared shopping list on two devices", () => {
  it("keeps both items when the two devices add one at the same moment", async () => {
    await Promise.all([typeItem(a.page, "Bread"), typeItem(b.page, "Jam")]);
    await Promise.all([addTyped(a.page), addTyped(b.page)]);
    for (const device of [a, b]) {
      await expect.poll(() => shoppingNames(device.page), { timeout: 15_000 }).toEqual(["Bread", "Jam"]);
    }
    await b.page.getByRole("main").getByText("Bread", { exact: true }).waitFor();
  });

  it("brings edits made on both sides while one device was offline together once it is back", async () => {
    await b.context.setOffline(true);
    await addItem(b.page, "Pears");
    await addItem(a.page, "Apples");
    // B's push fails: its chip stops claiming that everything is synced.
    await householdBox(b.page).getByRole("button", { name: "Not synced" }).waitFor({ timeout: 15_000 });
    await b.context.setOffline(false);
    for (const device of [a, b]) {
      await expect
        .poll(() => shoppingNames(device.page), { timeout: 45_000 })
        .toEqual(["Apples", "Bread", "Jam", "Pears"]);
    }
    await householdBox(b.page).getByRole("button", { name: "Synced" }).waitFor({ timeout: 15_000 });
  });

  it("lets a delete on one device stick on the other, whose next edit does not bring the item back", async () => {
    await addItem(a.page, "Milk");
    await b.page.getByRole("main").getByText("Milk", { exact: true }).waitFor({ timeout: 15_000 });
    const milk = b.page.getByRole("listitem").filter({ hasText: "Milk" });
    await milk.hover();
    await milk.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => shoppingNames(a.page), { timeout: 15_000 }).not.toContain("Milk");

    await addItem(a.page, "Tea");
    for (const device of [a, b]) {
      await expect
        .poll(() => shoppingNames(device.page), { timeout: 15_000 })
        .toEqual(["Apples", "Bread", "Jam", "Pears", "Tea"]);
    }
    await a.page.waitForTimeout(2000);
    expect(await shoppingNames(b.page)).not.toContain("Milk");
  });
});
