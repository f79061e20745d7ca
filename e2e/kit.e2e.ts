import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, firstScreen, STORAGE_KEY } from "./support/app";

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

// Enough members to make the page taller than the window, so that scrolling can be observed.
const members = Array.from({ length: 40 }, (_, i) => ({
  id: `m${i}`,
  name: `Member ${i}`,
  role: "kid",
  age: "",
  color: "#6366f1",
}));
const storage = { [STORAGE_KEY]: JSON.stringify({ members }) };

async function openMembers(page: Page): Promise<void> {
  await firstScreen(page);
  const toggle = page.getByRole("button", { name: "Toggle navigation" });
  if (await toggle.isVisible()) await toggle.click();
  await page
    .getByRole("navigation", { name: "Sections", exact: true })
    .getByRole("button", { name: "Members" })
    .click();
}

function scrollTop(page: Page): Promise<number> {
  return page.evaluate(() => document.scrollingElement?.scrollTop ?? -1);
}

describe("Modal", () => {
  it.each([
    ["wide", { width: 1280, height: 800 }, { x: 384, width: 512 }],
    ["narrow", { width: 400, height: 800 }, { x: 0, width: 400 }],
  ])(
    "in a %s window: placed, focused, closed by Escape but not the veil, scroll locked and restored",
    async (_name, viewport, placement) => {
      const { context, page } = await app.open({ viewport, storage });
      await openMembers(page);
      // A value of our own, to show that the lock gives back exactly what it found.
      await page.evaluate(() => {
        document.body.style.overflow = "auto";
      });
      const add = page.getByRole("button", { name: "Add member" });
      await add.click();
      const dialog = page.getByRole("dialog", { name: "Add member" });
      expect(await dialog.getAttribute("aria-modal")).toBe("true");

      await page.waitForFunction(() => document.getAnimations().length === 0); // the fade-in moves it
      const box = await dialog.boundingBox();
      expect({ x: box?.x, width: box?.width }).toEqual(placement);
      if (viewport.width < 640) expect((box?.y ?? 0) + (box?.height ?? 0)).toBe(viewport.height);
      expect(await dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);

      expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
      const lockedAt = await scrollTop(page);
      await page.mouse.move(10, 10);
      await page.mouse.wheel(0, 600);
      await page.waitForTimeout(500);
      expect(await scrollTop(page)).toBe(lockedAt);

      await page.mouse.click(5, 5); // the veil
      expect(await dialog.isVisible()).toBe(true);

      await page.keyboard.press("Escape");
      expect(await dialog.count()).toBe(0);
      expect(await page.evaluate(() => document.body.style.overflow)).toBe("auto");
      expect(await add.evaluate((element) => element === document.activeElement)).toBe(true);
      await page.mouse.wheel(0, 600);
      await page.waitForFunction(() => (document.scrollingElement?.scrollTop ?? 0) > 0);
      await context.close();
    },
  );

  it("closes with its Close button and gives the page its scrolling back", async () => {
    const { context, page } = await app.open({ storage });
    await openMembers(page);
    await page.getByRole("button", { name: "Add member" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.evaluate(() => document.body.style.overflow)).toBe("");
    await context.close();
  });
});

describe("ConfirmDialog", () => {
  it("cancels on Escape and on Cancel, and confirms with its danger button", async () => {
    const { context, page } = await app.open({ storage });
    await openMembers(page);
    const cards = page.getByRole("main").getByRole("listitem");
    const confirm = page.getByRole("dialog");

    await cards.first().getByRole("button", { name: "Remove" }).click();
    expect(await confirm.getByRole("button").allInnerTexts()).toEqual(["", "Cancel", "Remove"]);
    await page.keyboard.press("Escape");
    expect(await confirm.count()).toBe(0);

    await cards.first().getByRole("button", { name: "Remove" }).click();
    await confirm.getByRole("button", { name: "Cancel" }).click();
    expect(await cards.count()).toBe(40);

    await cards.first().getByRole("button", { name: "Remove" }).click();
    await confirm.getByRole("button", { name: "Remove" }).click();
    expect(await confirm.count()).toBe(0);
    expect(await cards.count()).toBe(39);
    expect(await cards.first().innerText()).toContain("Member 1");
    await context.close();
  });
});
