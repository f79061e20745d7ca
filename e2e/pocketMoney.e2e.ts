import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredDoc {
  pocketMoney?: {
    rates: { memberId?: string; centsPerPoint?: number; from: string }[];
    ledger: { memberId: string; kind: string; cents: number; date: string; transactionId?: string }[];
  };
  finances: { categories: { id: string; name: string }[]; transactions: { id: string; amount: number }[] };
}

// Two days in Los Angeles, each late enough in the evening to be the next day in UTC.
const TIMEZONE = "America/Los_Angeles";
const WEDNESDAY = "2025-03-12T22:30:00-07:00";
const THURSDAY = "2025-03-13T22:30:00-07:00";

const person = (id: string, name: string, role: string) => ({ id, name, role, age: "", color: "#ec4899" });
const daily = (id: string, title: string, assigneeId: string, points: number) => ({
  id,
  title,
  assigneeId,
  recurrence: "daily",
  days: [],
  points,
  notes: "",
});

const FAMILY = {
  members: [person("mum", "Mum", "parent"), person("ann", "Ann", "kid"), person("ben", "Ben", "kid")],
  chores: [daily("bed", "Make the bed", "ann", 3), daily("bins", "Bins out", "ben", 2)],
  finances: { monthlyIncome: 0, categories: [{ id: "food", name: "Food", budgeted: 0, color: "#10b981" }] },
};

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

async function openSection(page: Page, name: string): Promise<void> {
  await page.getByRole("button", { name, exact: true }).filter({ visible: true }).first().click();
  // The home screen's heading is the program's name.
  await page.getByRole("heading", { level: 1, name: name === "Home" ? "Kinloom" : name }).waitFor();
}

/** The app on a pinned clock, reloaded so that it starts on that day. */
async function startAt(page: Page, now: string): Promise<void> {
  await page.clock.setFixedTime(now);
  await page.reload();
  await openSection(page, "Chores");
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

function balanceButton(page: Page, name: string) {
  return page.getByRole("button", { name: new RegExp(`^${name}'s pocket money`) });
}

function tickFor(page: Page, chore: string) {
  return page.getByRole("button", { name: "Toggle chore", description: chore });
}

describe("pocket money", () => {
  it("turns ticked chores into a balance, pays it into the budget to the cent, and undoes the payout", async () => {
    const { context, page } = await app.open({
      timezoneId: TIMEZONE,
      storage: { [STORAGE_KEY]: JSON.stringify(FAMILY) },
    });
    await startAt(page, WEDNESDAY);
    // A family that has not started with pocket money sees no balances.
    expect(await balanceButton(page, "Ann").count()).toBe(0);

    await page.getByRole("button", { name: "Pocket money rates" }).click();
    const rates = page.getByRole("dialog", { name: "Pocket money rates" });
    await rates.getByRole("textbox", { name: /^Family rate/ }).fill("0.10");
    await rates.getByRole("textbox", { name: /^Ben:/ }).fill("0.25");
    await rates.getByRole("button", { name: "Save" }).click();
    await rates.waitFor({ state: "detached" });
    expect(await balanceButton(page, "Ann").innerText()).toBe("$0");

    // Wednesday: a tick, an untick and a tick again earn once; Ben's own rate applies to him.
    for (let i = 0; i < 3; i++) await tickFor(page, "Make the bed").click();
    await tickFor(page, "Bins out").click();
    await balanceButton(page, "Ben").filter({ hasText: "$0.5" }).waitFor();
    expect(await balanceButton(page, "Ann").innerText()).toBe("$0.3");

    // Thursday: the chore is due again and earns again.
    await startAt(page, THURSDAY);
    await tickFor(page, "Make the bed").click();
    await balanceButton(page, "Ann").filter({ hasText: "$0.6" }).waitFor();
    const earned = (await stored(page)).pocketMoney?.ledger.filter((e) => e.memberId === "ann");
    expect(earned?.map((e) => [e.kind, e.cents, e.date])).toEqual([
      ["earned", 30, "2025-03-12"],
      ["earned", 30, "2025-03-13"],
    ]);

    await balanceButton(page, "Ann").click();
    const ledger = page.getByRole("dialog", { name: "Ann's pocket money" });
    await ledger.getByRole("button", { name: "Payout", exact: true }).click();
    await ledger.getByText("No entries yet.").waitFor();
    await ledger.getByRole("button", { name: "Earned", exact: true }).click();
    expect(await ledger.getByRole("list", { name: "Entries" }).getByRole("listitem").count()).toBe(2);

    await ledger.getByRole("button", { name: "Pay out" }).click();
    const payout = page.getByRole("dialog", { name: "Pay out to Ann" });
    expect(await payout.getByText("no real money moves").isVisible()).toBe(true);
    const amount = payout.getByRole("textbox", { name: /^Amount/ });
    expect(await amount.inputValue()).toBe("0.60");
    expect(await payout.getByRole("combobox", { name: "Budget category" }).inputValue()).toBe("pocket-money");
    await amount.fill("0.61");
    await payout.getByText("That is more than the balance.").waitFor();
    expect(await payout.getByRole("button", { name: "Pay out" }).isDisabled()).toBe(true);
    await amount.fill("0.60");
    await payout.getByRole("button", { name: "Pay out" }).click();
    await payout.waitFor({ state: "detached" });
    expect(await ledger.locator("[data-balance]").innerText()).toBe("$0");
    await ledger.getByRole("button", { name: "Close" }).last().click();

    let doc = await stored(page);
    const paid = doc.pocketMoney?.ledger.find((e) => e.kind === "payout");
    expect(paid).toMatchObject({ memberId: "ann", cents: -60, date: "2025-03-13" });
    expect(doc.finances.categories.map((c) => c.name)).toEqual(["Food", "Pocket money"]);
    expect(doc.finances.transactions).toEqual([
      expect.objectContaining({ id: paid?.transactionId, amount: 0.6, categoryId: "pocket-money", memberId: "ann" }),
    ]);

    // Finances shows what chores cost this month, and the export lists the payout like any expense.
    await openSection(page, "Finances");
    const categories = page.getByRole("region", { name: "Categories" });
    expect((await categories.innerText()).replace(/\s+/g, " ")).toContain("Pocket money $0.6");
    const row = page.getByRole("region", { name: "Transactions" }).getByRole("row").filter({ hasText: "Ann" });
    expect((await row.innerText()).replace(/\s+/g, " ").trim()).toMatch(/Pocket money Pocket money Ann -\$0\.6$/);
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("button", { name: "Export CSV" }).click(),
    ]);
    expect(await readFile(await download.path(), "utf8")).toBe(
      ["date,type,amount,category,member,note", '2025-03-13,expense,0.6,Pocket money,Ann,"Pocket money"'].join("\n"),
    );

    // The undo takes back the payout and its expense together.
    await openSection(page, "Chores");
    await balanceButton(page, "Ann").click();
    await ledger.getByRole("button", { name: "Undo payout" }).click();
    await ledger.locator("[data-balance]").filter({ hasText: "$0.6" }).waitFor();
    doc = await stored(page);
    expect(doc.pocketMoney?.ledger.some((e) => e.kind === "payout")).toBe(false);
    expect(doc.finances.transactions).toEqual([]);
    await ledger.getByRole("button", { name: "Close" }).last().click();

    // Home's chores card: what the family owes, Ann's 60 cents and Ben's 50.
    await openSection(page, "Home");
    expect(await page.getByText("Pocket money owed:").innerText()).toBe("Pocket money owed: $1.1");
    await context.close();
  });

  it("records a bonus and refuses a deduction below 0", async () => {
    const ledgerDoc = {
      ...FAMILY,
      pocketMoney: {
        rates: [],
        ledger: [
          { id: "e1", memberId: "ann", kind: "earned", cents: 100, date: "2025-03-01", note: "", recordedBy: "ann" },
        ],
      },
    };
    const { context, page } = await app.open({
      timezoneId: TIMEZONE,
      storage: { [STORAGE_KEY]: JSON.stringify(ledgerDoc) },
    });
    await startAt(page, WEDNESDAY);
    await balanceButton(page, "Ann").click();
    const ledger = page.getByRole("dialog", { name: "Ann's pocket money" });

    await ledger.getByRole("button", { name: "Deduct", exact: true }).click();
    const deduction = page.getByRole("dialog", { name: "Deduction for Ann" });
    await deduction.getByRole("textbox", { name: /^Amount/ }).fill("1.01");
    await deduction.getByText("That would take the balance below $0.").waitFor();
    expect(await deduction.getByRole("button", { name: "Save" }).isDisabled()).toBe(true);
    await deduction.getByRole("button", { name: "Cancel" }).click();

    await ledger.getByRole("button", { name: "Add bonus" }).click();
    const bonus = page.getByRole("dialog", { name: "Bonus for Ann" });
    await bonus.getByRole("textbox", { name: /^Amount/ }).fill("2.5");
    await bonus.getByRole("textbox", { name: "Note (optional)" }).fill("Helped with the garden");
    expect(await bonus.getByRole("combobox", { name: "Recorded by" }).inputValue()).toBe("mum");
    await bonus.getByRole("button", { name: "Save" }).click();
    await ledger.locator("[data-balance]").filter({ hasText: "$3.5" }).waitFor();
    const entries = (await stored(page)).pocketMoney?.ledger.map((e) => [e.kind, e.cents]);
    expect(entries).toEqual([
      ["earned", 100],
      ["bonus", 250],
    ]);
    await context.close();
  });
});
