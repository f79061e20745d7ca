import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, settled } from "./support/app";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 400, height: 800 };
const BRAND_700 = "rgb(67, 56, 202)";
const SLATE_500 = "rgb(100, 116, 139)";

const SECTIONS = [
  "Home",
  "Calendar",
  "Schedule",
  "Chores",
  "Shopping",
  "Finances",
  "Goals",
  "Education",
  "Reminders",
  "Members",
];
/** A section's heading where it differs from its name. */
const HEADINGS: Record<string, string> = { Schedule: "Activities" };

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

function heading(page: Page): Promise<string> {
  return page.getByRole("heading", { level: 1 }).innerText();
}

// Polled by the callers: colours change through a short transition.
function color(target: Locator): Promise<string> {
  return target.evaluate((element) => getComputedStyle(element).color);
}

describe("wide window", () => {
  it("navigates from the sidebar, marking the current section, with no narrow controls", async () => {
    const { context, page } = await app.open({ viewport: WIDE });
    const sidebar = page.getByRole("navigation", { name: "Sections", exact: true });
    expect((await page.locator("aside").boundingBox())?.width).toBe(256);
    expect(await sidebar.getByRole("button").allInnerTexts()).toEqual(SECTIONS);
    expect(await page.getByRole("button", { name: "Toggle navigation" }).isVisible()).toBe(false);
    expect(await page.getByRole("navigation", { name: "Main sections" }).isVisible()).toBe(false);

    for (const [label, title] of [
      ["Goals", "Goals"],
      ["Members", "Members"],
      ["Schedule", "Activities"],
    ]) {
      await sidebar.getByRole("button", { name: label }).click();
      expect(await heading(page)).toBe(title);
      expect(await sidebar.locator("[aria-current=page]").innerText()).toBe(label);
    }
    await context.close();
  });
});

describe("screens fetched after the start", () => {
  it("are all at hand a moment after the start, so every section opens with the network gone", async () => {
    const { context, page } = await app.open({ viewport: WIDE });
    // Counted from a reload, so that no fetch comes before the count starts.
    const screens = new Set<string>();
    page.on("requestfinished", (request) => {
      if (/\/\w+Screen-[\w-]+\.js$/.test(request.url())) screens.add(request.url());
    });
    await page.reload();
    await expect.poll(() => screens.size, { timeout: 20_000 }).toBe(SECTIONS.length - 1);
    await context.setOffline(true);
    const sidebar = page.getByRole("navigation", { name: "Sections", exact: true });
    for (const label of SECTIONS.slice(1)) {
      await sidebar.getByRole("button", { name: label }).click();
      await page.waitForFunction(
        (title) => document.activeElement?.tagName === "H1" && document.activeElement.textContent?.trim() === title,
        HEADINGS[label] ?? label,
      );
    }
    expect(await heading(page)).toBe("Members");
    await context.close();
  });

  it("titles the window from the data even when the screens' code cannot be fetched, and says why nothing shows", async () => {
    const reminders = [
      { id: "a", memberId: "", title: "Dentist", datetime: "2030-01-01T09:00:00.000Z", repeat: "none", done: false },
    ];
    const { context, page } = await app.open({ storage: { [STORAGE_KEY]: JSON.stringify({ reminders }) } });
    await context.route(/\/assets\/mount-[\w-]+\.js$/, (route) => route.abort());
    await page.reload();
    await expect
      .poll(() => page.locator("#root").innerText())
      .toMatch(/^Kinloom could not load its screens, so it has not started: .+ Reload the page to try again\.$/);
    expect(await page.title()).toBe("(1) Kinloom");
    await context.close();
  });
});

describe("narrow window", () => {
  it("navigates from the bottom bar and highlights More, and only More, for a further section", async () => {
    const { context, page } = await app.open({ viewport: NARROW });
    const bar = page.getByRole("navigation", { name: "Main sections" });
    expect(await page.getByRole("navigation", { name: "Sections", exact: true }).count()).toBe(0);
    expect(await bar.getByRole("button").allInnerTexts()).toEqual(["Home", "Calendar", "Chores", "Shopping", "More"]);

    await bar.getByRole("button", { name: "Calendar" }).click();
    expect(await heading(page)).toBe("Calendar");
    await expect.poll(() => color(bar.getByRole("button", { name: "Calendar" }))).toBe(BRAND_700);
    await expect.poll(() => color(bar.getByRole("button", { name: "More" }))).toBe(SLATE_500);

    await bar.getByRole("button", { name: "More" }).click();
    const sheet = page.getByRole("dialog", { name: "More sections" });
    expect(await sheet.getByRole("button").allInnerTexts()).toEqual([
      "Schedule",
      "Finances",
      "Goals",
      "Education",
      "Reminders",
      "Members",
    ]);
    await sheet.getByRole("button", { name: "Goals" }).click();
    expect(await sheet.count()).toBe(0);
    expect(await heading(page)).toBe("Goals");
    await expect.poll(() => color(bar.getByRole("button", { name: "More" }))).toBe(BRAND_700);
    for (const label of ["Home", "Calendar", "Chores", "Shopping"]) {
      await expect.poll(() => color(bar.getByRole("button", { name: label }))).toBe(SLATE_500);
    }
    expect(await bar.locator("[aria-current]").count()).toBe(0);

    // The sheet marks the current further section; a tap on its veil closes it without a change.
    await bar.getByRole("button", { name: "More" }).click();
    expect(await sheet.locator("[aria-current=page]").innerText()).toBe("Goals");
    await page.mouse.click(200, 100);
    expect(await sheet.count()).toBe(0);
    expect(await heading(page)).toBe("Goals");
    await context.close();
  });

  it("opens the slide-in menu, keeps it open on a tap inside, and closes it on the veil or a choice", async () => {
    const { context, page } = await app.open({ viewport: NARROW });
    const toggle = page.getByRole("button", { name: "Toggle navigation" });
    const menu = page.getByRole("navigation", { name: "Sections", exact: true });

    await toggle.click();
    expect(await toggle.getAttribute("aria-expanded")).toBe("true");
    await settled(page);
    const panel = await menu.boundingBox();
    expect(panel).toEqual({ x: 144, y: 56, width: 256, height: 744 });
    expect(await menu.getByRole("listitem").count()).toBe(10);

    await page.mouse.click(300, 700); // empty part of the panel
    expect(await menu.isVisible()).toBe(true);
    await page.mouse.click(40, 400); // the veil
    expect(await menu.count()).toBe(0);
    expect(await toggle.getAttribute("aria-expanded")).toBe("false");

    await toggle.click();
    await menu.getByRole("button", { name: "Education" }).click();
    expect(await menu.count()).toBe(0);
    expect(await heading(page)).toBe("Education");
    await context.close();
  });
});

describe("page title", () => {
  it("counts the open reminders of the stored document", async () => {
    const reminder = (id: string, done: boolean) => ({
      id,
      memberId: "",
      title: `Reminder ${id}`,
      datetime: "2030-01-01T09:00:00.000Z",
      repeat: "none",
      done,
    });
    const reminders = [reminder("a", false), reminder("b", true), reminder("c", false), reminder("d", true)];
    reminders.push(reminder("e", true));
    const { context, page } = await app.open({ storage: { [STORAGE_KEY]: JSON.stringify({ reminders }) } });
    await page.waitForFunction(() => document.title !== "Kinloom");
    expect(await page.title()).toBe("(2) Kinloom");
    await context.close();
  });
});
