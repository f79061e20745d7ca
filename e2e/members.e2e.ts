import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

interface StoredMember {
  id: string;
  name: string;
  role: string;
  age: string;
  color: string;
  birthDate?: string;
  email?: string;
}

interface StoredDoc {
  members: StoredMember[];
  activities: { id: string; memberId: string }[];
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 400, height: 800 },
];

const REMOVE_QUESTION = 'Remove this family member? Their items stay but will show as "Family".';

function seeded(doc: object): Record<string, string> {
  return { [STORAGE_KEY]: JSON.stringify(doc) };
}

function member(id: string, name: string, color = "#6366f1"): StoredMember {
  return { id, name, role: "parent", age: "", color };
}

// The home banner's "Family" button reaches the members screen at every window width.
async function openMembers(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Family", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Members" }).waitFor();
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

describe.each(VIEWPORTS)("members at $width × $height", (viewport) => {
  it("adds a member from the empty state, keeping the name as typed, then edits it", async () => {
    const { context, page } = await app.open({ viewport });
    await openMembers(page);
    await page.getByText("No members yet").waitFor();
    await page.getByRole("button", { name: "Add the first member" }).click();

    const dialog = page.getByRole("dialog");
    const save = dialog.getByRole("button", { name: "Save" });
    const name = dialog.getByRole("textbox", { name: "Name" });
    expect(await dialog.getByRole("heading").innerText()).toBe("Add member");
    expect(await dialog.getByRole("button", { name: "#6366f1" }).getAttribute("aria-pressed")).toBe("true");
    expect(await dialog.getByRole("textbox", { name: /email/i }).count()).toBe(0);
    expect(await save.isDisabled()).toBe(true);
    await name.fill("   ");
    expect(await save.isDisabled()).toBe(true);
    await name.fill("  Ann Lee ");
    await dialog.getByRole("spinbutton", { name: "Age (optional)" }).fill("0");
    await save.click();

    await page.getByText("Parent - 0 Yrs").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    const [added] = (await stored(page)).members;
    expect(added).toEqual({ id: added?.id, name: "  Ann Lee ", role: "parent", age: "0", color: "#6366f1" });

    // Clearing the name keeps the stored name in the title and Save disabled.
    await page.getByRole("button", { name: "Edit" }).click();
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit Ann Lee");
    await name.fill("");
    expect(await dialog.getByRole("heading").innerText()).toBe("Edit Ann Lee");
    expect(await save.isDisabled()).toBe(true);
    await name.fill("Ben");
    await dialog.getByRole("button", { name: "Kid", exact: true }).click();
    await dialog.getByRole("spinbutton", { name: "Age (optional)" }).fill("9");
    await dialog.getByLabel("Birthday (optional)").fill("2016-05-04");
    await dialog.getByRole("button", { name: "#10b981" }).click();
    // Pressing a group's caption must not press its first option.
    await dialog.getByText("Role", { exact: true }).click();
    await dialog.getByText("Color", { exact: true }).click();
    await save.click();

    await page.getByText("Kid - 9 Yrs").waitFor();
    expect((await stored(page)).members).toEqual([
      { id: added?.id, name: "Ben", role: "kid", age: "9", color: "#10b981", birthDate: "2016-05-04" },
    ]);
    await context.close();
  });

  it("discards the working copy on Cancel and on Escape", async () => {
    const { context, page } = await app.open({ viewport, storage: seeded({ members: [member("a", "Ada")] }) });
    await openMembers(page);
    const before = await stored(page);
    for (const close of [
      () => page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click(),
      () => page.keyboard.press("Escape"),
    ]) {
      await page.getByRole("button", { name: "Edit" }).click();
      await page.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Changed");
      await close();
      await page.getByRole("dialog").waitFor({ state: "detached" });
    }
    expect(await stored(page)).toEqual(before);
    expect(await page.getByText("Ada", { exact: true }).isVisible()).toBe(true);
    await context.close();
  });

  it("gives the eleventh member the first palette colour again", async () => {
    const colors = ["#6366f1", "#ec4899", "#f59e0b", "#10b981", "#06b6d4"];
    const ten = Array.from({ length: 10 }, (_, i) => member(`m${i}`, `Member ${i}`, colors[i % 5]));
    const { context, page } = await app.open({ viewport, storage: seeded({ members: ten }) });
    await openMembers(page);
    await page.getByRole("button", { name: "Add member" }).click();
    const dialog = page.getByRole("dialog");
    expect(await dialog.getByRole("button", { name: "#6366f1" }).getAttribute("aria-pressed")).toBe("true");
    await dialog.getByRole("textbox", { name: "Name" }).fill("Eleven");
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.getByText("Eleven", { exact: true }).waitFor();
    const members = (await stored(page)).members;
    expect(members.map((m) => m.name).at(-1)).toBe("Eleven");
    expect(members.at(-1)?.color).toBe("#6366f1");
    await context.close();
  });

  it("asks before removing a member, and keeps the member's activities", async () => {
    const swim = { id: "act1", title: "Swim", memberId: "a", day: "mon", time: "", location: "", notes: "" };
    const { context, page } = await app.open({
      viewport,
      storage: seeded({ members: [member("a", "Ada"), member("b", "Bo", "#ec4899")], activities: [swim] }),
    });
    await openMembers(page);

    const removeAda = page.getByRole("listitem").filter({ hasText: "Ada" }).getByRole("button", { name: "Remove" });
    await removeAda.click();
    const question = page.getByRole("dialog");
    expect(await question.getByRole("heading").innerText()).toBe(REMOVE_QUESTION);
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "detached" });
    expect((await stored(page)).members.map((m) => m.id)).toEqual(["a", "b"]);

    await removeAda.click();
    await question.getByRole("button", { name: "Remove" }).click();
    await page.getByText("Ada", { exact: true }).waitFor({ state: "detached" });
    const after = await stored(page);
    expect(after.members.map((m) => m.id)).toEqual(["b"]);
    expect(after.activities).toEqual([swim]);
    await context.close();
  });
});
