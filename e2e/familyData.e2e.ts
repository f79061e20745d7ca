import { mkdtempSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FEATURES } from "../app/frame/features";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";

let app: AppHarness;
beforeAll(async () => {
  app = await AppHarness.start();
});
afterAll(() => app.stop());

const LOCAL_QUOTA = 5_242_880;

/** Visits every section from the sidebar; a screen that throws leaves the page without its heading. */
async function visitEverySection(page: Page): Promise<void> {
  const sidebar = page.getByRole("navigation", { name: "Sections" }).first();
  for (const { label } of FEATURES) {
    await sidebar.getByRole("button", { name: label, exact: true }).click();
    await page.getByRole("heading", { level: 1 }).first().waitFor({ timeout: 5_000 });
  }
}

/** A family with every kind of record, and text in several scripts. */
const FAMILY = {
  members: [
    {
      id: "m1",
      name: "Zoë Łukasiewicz",
      role: "parent",
      age: "41",
      color: "#6366f1",
      birthDate: "1985-02-03",
      email: "zoe@example.org",
    },
    { id: "m2", name: "李雷", role: "kid", age: "9", color: "#ec4899" },
    { id: "m3", name: "Мария", role: "other", age: "", color: "#10b981", shoeSize: 38 },
  ],
  activities: [
    { id: "a1", title: "Ballett 🩰", memberId: "m2", day: "wed", time: "16:30", location: "Școala", notes: "تمرين" },
  ],
  finances: {
    monthlyIncome: 5120.5,
    categories: [{ id: "c1", name: "Lebensmittel", budgeted: 600, color: "#10b981" }],
    transactions: [
      {
        id: "t1",
        date: "2026-03-02",
        type: "expense",
        amount: 42.17,
        categoryId: "c1",
        memberId: "m1",
        note: "Späti 🥨",
      },
      { id: "t2", date: "2026-03-01", type: "income", amount: 300, note: "Kindergeld", recurring: "monthly" },
      { id: "t3", date: "2026-04-01", type: "income", amount: 300, note: "Kindergeld", recurringFromId: "t2" },
    ],
  },
  goals: [
    {
      id: "g1",
      memberId: "m1",
      category: "health",
      title: "Marathon",
      description: "日本語も",
      targetDate: "2026-10-04",
      progress: 50,
      milestones: [
        { id: "ms1", title: "10 km", done: true },
        { id: "ms2", title: "Half", done: false },
      ],
    },
  ],
  education: {
    subjects: [{ id: "s1", kidId: "m2", name: "Mathématiques", color: "#f59e0b" }],
    homework: [{ id: "h1", kidId: "m2", subjectId: "s1", title: "Brüche", dueDate: "2026-03-10", done: false }],
    grades: [{ id: "gr1", kidId: "m2", subjectId: "s1", score: 18, max: 20, label: "Contrôle", date: "2026-03-05" }],
    reading: [{ id: "b1", kidId: "m2", title: "Пеппи", author: "Astrid Lindgren", status: "reading", progress: 40 }],
  },
  reminders: [
    {
      id: "r1",
      memberId: "m1",
      title: "Zahnarzt 🦷",
      datetime: "2026-03-09T08:00:00.000Z",
      repeat: "none",
      done: false,
    },
  ],
  chores: [
    { id: "ch1", title: "Müll", assigneeId: "m2", recurrence: "weekly", days: ["mon", "thu"], points: 2, notes: "" },
    {
      id: "ch2",
      title: "Fenster",
      assigneeId: "m1",
      recurrence: "once",
      days: [],
      dueDate: "2026-03-12",
      points: 5,
      notes: "🪟",
    },
  ],
  choreLog: [{ id: "l1", choreId: "ch1", memberId: "m2", date: "2026-03-02", points: 2 }],
  shopping: [
    {
      id: "sh1",
      name: "Crème fraîche",
      category: "groceries",
      addedById: "m3",
      purchased: false,
      addedAt: "2026-03-01T10:00:00.000Z",
    },
  ],
  feeds: [
    {
      id: "f1",
      url: "https://example.org/schule.ics",
      name: "Schule",
      color: "#0ea5e9",
      lastFetched: "2026-03-01T00:00:00.000Z",
      events: [
        {
          id: "e1",
          feedId: "f1",
          title: "Elternabend",
          start: "2026-03-11T18:00:00Z",
          end: "2026-03-11T19:30:00Z",
          allDay: false,
          location: "Aula",
        },
        { id: "e2", feedId: "f1", title: "Ferien", start: "2026-03-30", allDay: true },
      ],
    },
  ],
  sharing: { active: false },
  settings: { remindersAsked: true, notificationsAllowed: true },
  pets: ["Rex 🐕"],
};

describe("family data", () => {
  it("exports the whole document and imports it on a wiped device, deep-equal", async () => {
    const first = await app.open({ storage: { [STORAGE_KEY]: JSON.stringify(FAMILY) } });
    const before = await storedDocument(first.page);
    expect(before).toMatchObject({ members: FAMILY.members, pets: FAMILY.pets });
    await first.page
      .getByRole("button", { name: /Family data/ })
      .first()
      .click();
    const downloading = first.page.waitForEvent("download");
    await first.page.getByRole("button", { name: "Export family data" }).click();
    const download = await downloading;
    const today = await first.page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    });
    expect(download.suggestedFilename()).toBe(`kinloom-family-${today}.json`);
    const file = join(mkdtempSync(join(tmpdir(), "kinloom-export-")), download.suggestedFilename());
    await download.saveAs(file);
    expect(JSON.parse(await readFile(file, "utf8"))).toEqual(before);
    await first.context.close();

    const second = await app.open();
    const { page } = second;
    await page
      .getByRole("button", { name: /Family data/ })
      .first()
      .click();
    await page.locator("input[type=file]").setInputFiles(file);
    const dialog = page.getByRole("dialog", { name: "Replace your family data?" });
    await dialog.waitFor();
    const counts = await dialog.locator("[data-import-counts] div").allInnerTexts();
    expect(counts.map((row) => row.replace(/\s+/g, " ").trim())).toEqual(
      // The recurring pass has posted the template's copies since the family was stored.
      expect.arrayContaining([
        "Members 3",
        `Transactions ${(before as typeof FAMILY).finances.transactions.length}`,
        "Feed events 2",
        "Chore log entries 1",
      ]),
    );
    await dialog.getByRole("button", { name: "Replace my family data" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await storedDocument(page)).toEqual(before);
    // The device's own document before the import is kept, so the import can be undone.
    const kept = await page.evaluate(() => localStorage.getItem("kinloom.v1.before-import"));
    expect(JSON.parse(kept ?? "null")).toMatchObject({ members: [] });
    await second.context.close();
  });

  it.each([
    ["not JSON", "{members: oops", "This file is not JSON, so it cannot be family data."],
    ["a list", "[1, 2]", "This file does not hold a family document."],
    [
      "another program's JSON",
      '{"name": "package", "version": "1.0.0"}',
      "This file does not look like Kinloom family data.",
    ],
  ])("refuses to import %s and changes nothing", async (_, text, message) => {
    const { context, page } = await app.open({ storage: { [STORAGE_KEY]: JSON.stringify(FAMILY) } });
    const before = await storedDocument(page);
    await page
      .getByRole("button", { name: /Family data/ })
      .first()
      .click();
    await page
      .locator("input[type=file]")
      .setInputFiles({ name: "family.json", mimeType: "application/json", buffer: Buffer.from(text) });
    await page.getByText(message).waitFor();
    expect(await storedDocument(page)).toEqual(before);
    await context.close();
  });

  it("shows a lasting notice while changes cannot be saved, and drops it once a save succeeds", async () => {
    const { context, page } = await app.open();
    await page.getByRole("heading", { level: 1 }).first().waitFor();
    // Another key fills local storage to its last few characters.
    await page.evaluate((quota) => {
      const room = quota - (localStorage.getItem("kinloom.v1") ?? "").length - "kinloom.v1".length - 10;
      localStorage.setItem("filler", "x".repeat(room - "filler".length));
    }, LOCAL_QUOTA);
    await page.getByRole("navigation", { name: "Sections" }).first().getByRole("button", { name: "Shopping" }).click();
    const item = page.getByRole("textbox", { name: "Item" });
    await item.fill("Milk");
    await item.press("Enter");
    const notice = page.getByRole("alert");
    await notice.waitFor();
    expect(await notice.innerText()).toMatch(
      /Your changes cannot be saved\. .*storage.* full\. Use “Export family data”/,
    );
    const sidebar = page.getByRole("complementary");
    expect(await sidebar.innerText()).toContain("Not saved on this device");
    await page.evaluate(() => localStorage.removeItem("filler"));
    // Kept while unsaved, and written by "Try again" with no new edit.
    await notice.getByRole("button", { name: "Try again" }).click();
    await notice.waitFor({ state: "detached" });
    expect(((await storedDocument(page)) as { shopping: { name: string }[] }).shopping.map((s) => s.name)).toEqual([
      "Milk",
    ]);
    expect(await sidebar.innerText()).toContain("Saved on this device");
    await item.fill("Bread");
    await item.press("Enter");
    await expect
      .poll(async () => ((await storedDocument(page)) as { shopping: { name: string }[] }).shopping.map((s) => s.name))
      .toEqual(["Bread", "Milk"]);
    await context.close();
  });

  it.each([
    ["null lists", { members: null, reminders: null, feeds: null, chores: null }],
    [
      "objects where lists belong",
      { members: { m1: { name: "Ada" } }, finances: { transactions: {} }, education: { homework: {} } },
    ],
    ["records that are not objects", { members: [null, "Ada", 7], goals: [[]], shopping: [false] }],
    [
      "strings where numbers belong",
      {
        members: [{ id: "m1", name: "Ada", role: "kid", age: 8, color: "#6366f1" }],
        finances: {
          monthlyIncome: "lots",
          categories: [{ id: "c1", name: "Food", budgeted: "200", color: "#10b981" }],
          transactions: [
            { id: "t1", date: "2026-03-02", type: "expense", amount: "12.50", categoryId: "c1", note: "" },
          ],
        },
        goals: [
          {
            id: "g1",
            memberId: "m1",
            category: "health",
            title: "Run",
            description: "",
            targetDate: "",
            progress: "half",
          },
        ],
        chores: [
          { id: "c1", title: "Bins", assigneeId: "m1", recurrence: "weekly", days: "mon", points: "3", notes: "" },
        ],
        education: {
          grades: [{ id: "g", kidId: "m1", subjectId: "s", score: "9", max: "x", label: "", date: "2026-03-01" }],
        },
      },
    ],
    [
      "a feed without events and a goal without a milestone list",
      {
        feeds: [{ id: "f", url: "u", name: "F", color: "#000000", lastFetched: "" }],
        goals: [
          {
            id: "g",
            memberId: "",
            category: "x",
            title: "T",
            description: "",
            targetDate: "",
            progress: 0,
            milestones: "none",
          },
        ],
      },
    ],
  ])("opens a document with %s without a crash, keeping its text aside", async (_, stored) => {
    const text = JSON.stringify(stored);
    const { context, page } = await app.open({ storage: { [STORAGE_KEY]: text } });
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await visitEverySection(page);
    expect(errors).toEqual([]);
    const aside = await page.evaluate(() =>
      Object.entries(localStorage)
        .filter(([key]) => key.startsWith("kinloom.v1.unreadable."))
        .map(([, value]) => value),
    );
    expect(aside).toEqual([text]);
    await context.close();
  });
});
