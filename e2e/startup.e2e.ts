import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

describe("start-up", () => {
  it("loads with the font service blocked and writes the default document at once", async () => {
    const { context, page } = await app.open();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.waitForFunction((key) => localStorage.getItem(key) !== null, STORAGE_KEY);
    const doc = (await storedDocument(page)) as { finances: { categories: { name: string }[] }; sharing: object };
    expect(doc.finances.categories.map((c) => c.name)).toEqual(["Housing", "Groceries", "Kids", "Transport", "Fun"]);
    expect(doc.sharing).toEqual({ active: false });
    expect(await page.title()).toBe("Kinloom");
    expect(await page.locator("#root").innerText()).not.toBe("");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("keeps unreadable stored text aside and still starts", async () => {
    const { context, page } = await app.open({ storage: { [STORAGE_KEY]: "{not json" } });
    await page.waitForFunction((key) => localStorage.getItem(key)?.startsWith("{"), STORAGE_KEY);
    const entries = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
    const asideKeys = Object.keys(entries).filter((key) => key.startsWith(`${STORAGE_KEY}.unreadable.`));
    expect(asideKeys).toHaveLength(1);
    expect(entries[asideKeys[0] ?? ""]).toBe("{not json");
    expect(JSON.parse(entries[STORAGE_KEY] ?? "").finances.categories).toHaveLength(5);
    await context.close();
  });
});
