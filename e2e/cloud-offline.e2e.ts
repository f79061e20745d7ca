import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, storedDocument } from "./support/app";

// A build without cloud settings: everything cloud says so, and household mode never waits.

const NOT_CONFIGURED = "Supabase not configured";
const PENDING_INVITE_KEY = "kinloom_pending_invite";

interface StoredSharing {
  sharing: { active: boolean; householdId?: string };
}

async function sharing(page: Page): Promise<StoredSharing["sharing"]> {
  return ((await storedDocument(page)) as StoredSharing).sharing;
}

function pendingInvite(page: Page): Promise<string | null> {
  return page.evaluate((key) => localStorage.getItem(key), PENDING_INVITE_KEY);
}

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

describe("the account dialog without cloud settings", () => {
  it("reports the missing settings on both tabs; the join tab stores the code before sending", async () => {
    const { context, page } = await app.open();
    const chip = page.getByRole("complementary").getByRole("button", { name: /Saved on this device/ });
    expect(await chip.innerText()).toMatch(/Saved on this device\s*Back up \/ Join/);
    await chip.click();

    const dialog = page.getByRole("dialog", { name: "Back up or join a family" });
    const email = dialog.getByRole("textbox", { name: "Email" });
    const send = dialog.getByRole("button", { name: "Send sign-in link" });
    expect(await email.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await send.isDisabled()).toBe(true);
    await email.fill("ann@example.com");
    await send.click();
    await dialog.getByText(NOT_CONFIGURED).waitFor();
    expect(await pendingInvite(page)).toBeNull();

    await dialog.getByRole("tab", { name: "Join a family" }).click();
    const code = dialog.getByRole("textbox", { name: "Invite code" });
    await code.pressSequentially("abc12");
    expect(await code.inputValue()).toBe("ABC12");
    expect(await send.isDisabled()).toBe(true);
    await email.press("Enter");
    expect(await pendingInvite(page)).toBeNull();
    await code.press("End");
    await code.pressSequentially("3x");
    expect(await code.inputValue()).toBe("ABC123");
    // Pasted: white space goes before the six-character limit applies.
    await code.fill(" abc 123 ");
    expect(await code.inputValue()).toBe("ABC123");
    await email.press("Enter");
    await dialog.getByText(NOT_CONFIGURED).waitFor();
    // The send failed, but the code waits for the next sign-in all the same.
    expect(await pendingInvite(page)).toBe("ABC123");

    // Sending from the backup tab leaves the waiting code alone.
    await dialog.getByRole("tab", { name: "Back up my data" }).click();
    await code.waitFor({ state: "detached" });
    await send.click();
    await dialog.getByText(NOT_CONFIGURED).waitFor();
    expect(await pendingInvite(page)).toBe("ABC123");

    // The dialog keeps its state while closed.
    await dialog.getByRole("button", { name: "Close" }).click();
    await chip.click();
    expect(await email.inputValue()).toBe("ann@example.com");
    await dialog.getByText(NOT_CONFIGURED).waitFor();
    await context.close();
  });

  it("the narrow drawer has an account chip of its own", async () => {
    const { context, page } = await app.open({ viewport: { width: 400, height: 800 } });
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    await page
      .getByRole("navigation")
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    await page.getByRole("dialog", { name: "Back up or join a family" }).waitFor();
    await context.close();
  });
});

describe("household mode without cloud settings", () => {
  it("goes from the account dialog to the gate at once; its sign-in reports the settings; Back returns", async () => {
    const { context, page } = await app.open();
    await page
      .getByRole("button", { name: /Saved on this device/ })
      .first()
      .click();
    await page.getByRole("button", { name: /household on every device/ }).click();

    // No watcher to wait for: the gate comes straight up with the sign-in card.
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.getByText("Loading...").count()).toBe(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await sharing(page)).toEqual({ active: true });

    const email = page.getByRole("textbox", { name: "Email" });
    const send = page.getByRole("button", { name: "Send sign-in link" });
    expect(await email.evaluate((input) => input === document.activeElement)).toBe(true);
    await email.press("Enter");
    expect(await page.getByText(NOT_CONFIGURED).count()).toBe(0);
    await email.fill("ann@example.com");
    await send.click();
    await page.getByText(NOT_CONFIGURED).waitFor();
    expect(await email.inputValue()).toBe("ann@example.com");

    // A reload stays in household mode and still does not wait.
    await page.reload();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    // Without settings the cloud client's own chunk is never fetched.
    const scripts = await page.evaluate(() =>
      performance.getEntriesByType("resource").map((entry) => new URL(entry.name).pathname.split("/").pop()),
    );
    expect(scripts.filter((name) => name?.endsWith(".js")).length).toBeGreaterThan(0);
    expect(scripts.filter((name) => name?.startsWith("supabase-"))).toEqual([]);

    await page.getByRole("button", { name: "Back" }).click();
    await page
      .getByRole("complementary")
      .getByRole("button", { name: /Saved on this device/ })
      .waitFor();
    expect(await sharing(page)).toEqual({ active: false });
    await context.close();
  });

  it("the gate's exit link returns to local mode as well", async () => {
    const { context, page } = await app.open();
    await page
      .getByRole("button", { name: /Saved on this device/ })
      .first()
      .click();
    await page.getByRole("button", { name: /household on every device/ }).click();
    await page.getByRole("button", { name: /Continue without it/ }).click();
    await page
      .getByRole("complementary")
      .getByRole("button", { name: /Saved on this device/ })
      .waitFor();
    expect(await sharing(page)).toEqual({ active: false });
    await context.close();
  });
});

it("the member dialog has no e-mail field in local mode", async () => {
  const { context, page } = await app.open();
  await page.getByRole("complementary").getByRole("button", { name: "Members" }).click();
  await page.getByRole("button", { name: "Add member" }).click();
  await page.getByRole("dialog", { name: "Add member" }).getByRole("textbox", { name: "Name" }).waitFor();
  expect(await page.getByRole("dialog").getByText("Email (optional)").count()).toBe(0);
  await context.close();
});
