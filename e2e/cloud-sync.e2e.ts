import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { STORAGE_KEY, storedDocument } from "./support/app";
import { CloudAppHarness, newEmail } from "./support/cloudApp";
import { householdBox, sidebar, signInAtGate } from "./support/household";

// Two browser contexts as two devices of one household, editing the shopping list at the same
// time, offline, and undoing each other's changes. The tests run in order on one household.

interface Device {
  context: BrowserContext;
  page: Page;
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

const ANN = { id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" };
const RUN = {
  id: "run",
  memberId: "ann",
  category: "health",
  title: "Run a 5k",
  description: "",
  targetDate: "",
  progress: 0,
  milestones: [
    { id: "shoes", title: "Buy shoes", done: false },
    { id: "plan", title: "Make a plan", done: false },
  ],
};

const READ = {
  ...RUN,
  id: "read",
  title: "Read two books",
  milestones: [
    { id: "one", title: "Book one", done: false },
    { id: "two", title: "Book two", done: false },
  ],
};

interface StoredGoal {
  description: string;
  milestones: { id: string; done: boolean }[];
}

async function storedRun(page: Page): Promise<StoredGoal | undefined> {
  const doc = (await storedDocument(page)) as { goals: (StoredGoal & { id: string })[] };
  const goal = doc.goals.find((g) => g.id === "run");
  return goal && { description: goal.description, milestones: goal.milestones };
}

async function openGoals(page: Page): Promise<void> {
  await sidebar(page).getByRole("button", { name: "Goals", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Goals" }).waitFor();
}

const patEmail = newEmail("pat");
let harness: CloudAppHarness;
let a: Device;
let b: Device;

beforeAll(async () => {
  harness = await CloudAppHarness.start();
  const inHouseholdMode = { [STORAGE_KEY]: JSON.stringify({ sharing: { active: true } }) };
  const withAGoal = {
    [STORAGE_KEY]: JSON.stringify({ sharing: { active: true }, members: [ANN], goals: [RUN, READ] }),
  };

  a = await harness.app.open({ storage: withAGoal });
  await signInAtGate(harness, a.page, patEmail);
  await a.page.getByRole("textbox", { name: "Household name" }).fill("The Parks");
  await a.page.getByRole("button", { name: "Create household", exact: true }).click();
  await householdBox(a.page).getByText("The Parks").waitFor();
  const [row] = await harness.cloud.sql<{ invite_code: string }>(
    "select invite_code from households where name = 'The Parks'",
  );

  b = await harness.app.open({ storage: inHouseholdMode });
  await signInAtGate(harness, b.page, newEmail("quin"));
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

describe("a goal edited on one device while another ticks its milestone", () => {
  it("keeps the milestone ticked when the dialog left open saves only the description", async () => {
    await Promise.all([openGoals(a.page), openGoals(b.page)]);
    const cardOn = (page: Page) =>
      page.getByRole("listitem").filter({ has: page.getByRole("heading", { name: "Run a 5k", exact: true }) });
    await cardOn(a.page).getByRole("button", { name: "Edit" }).click();
    const dialog = a.page.getByRole("dialog");

    await cardOn(b.page).getByRole("button", { name: "Buy shoes" }).click();
    await expect.poll(async () => (await storedRun(a.page))?.milestones[0]?.done, { timeout: 15_000 }).toBe(true);

    await dialog.getByRole("textbox", { name: "Description (optional)" }).fill("Before the summer");
    await dialog.getByRole("button", { name: "Save" }).click();
    const expected = {
      description: "Before the summer",
      milestones: [
        { id: "shoes", title: "Buy shoes", done: true },
        { id: "plan", title: "Make a plan", done: false },
      ],
    };
    for (const device of [a, b]) {
      await expect.poll(() => storedRun(device.page), { timeout: 15_000 }).toEqual(expected);
    }
    // Settled: no later write of the dialog's stale copy undoes the tick.
    await a.page.waitForTimeout(2000);
    expect(await storedRun(b.page)).toEqual(expected);
  });
});

describe("two devices ticking different milestones of one goal at the same moment", () => {
  it("shows both ticked, the progress they make together and the goal done, on both", async () => {
    await Promise.all([openGoals(a.page), openGoals(b.page)]);
    const cardOn = (page: Page) =>
      page.getByRole("listitem").filter({ has: page.getByRole("heading", { name: "Read two books", exact: true }) });
    await Promise.all([
      cardOn(a.page).getByRole("button", { name: "Book one" }).click(),
      cardOn(b.page).getByRole("button", { name: "Book two" }).click(),
    ]);
    for (const device of [a, b]) {
      const card = cardOn(device.page);
      await card.getByText("100%", { exact: true }).waitFor({ timeout: 15_000 });
      await card.getByText("Done", { exact: true }).waitFor();
    }
  });
});

describe("a member who starts while the cloud cannot be reached", () => {
  /** Every request to the cloud is refused, as when its server is down; the app's own files still load. */
  async function cutOff(device: Device): Promise<void> {
    const { host } = new URL(harness.cloud.url);
    await device.context.route(
      (url) => url.host === host,
      (route) => route.abort("connectionrefused"),
    );
    await device.context.routeWebSocket(
      (url) => url.host === host,
      (socket) => socket.close(),
    );
  }

  it("keeps the session and the household: no sign-in card, and the chip says Not synced", async () => {
    await cutOff(a);
    await a.page.reload();
    await sidebar(a.page).getByRole("button", { name: "Not synced" }).waitFor({ timeout: 15_000 });
    expect(await a.page.getByRole("heading", { name: "Sign in" }).count()).toBe(0);
    // Still so once the look-up has been tried again.
    await a.page.waitForTimeout(3000);
    expect(await a.page.getByRole("heading", { name: "Sign in" }).count()).toBe(0);
  });

  it("shows the family's data", async () => {
    await sidebar(a.page).getByRole("button", { name: "Goals", exact: true }).click({ timeout: 10_000 });
    await a.page.getByRole("heading", { name: "Run a 5k", exact: true }).waitFor({ timeout: 5000 });
  });
});
