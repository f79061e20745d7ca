import { readFileSync } from "node:fs";
import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppHarness, STORAGE_KEY, storedDocument } from "./support/app";
import { type IcsServer, startIcsServer } from "./support/icsServer";

interface StoredFeed {
  id: string;
  url: string;
  name: string;
  color: string;
  lastFetched: string;
  events: { id: string; feedId: string; title: string; start: string; allDay: boolean }[];
}

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 400, height: 800 };
const LA = { timezoneId: "America/Los_Angeles", offset: "-07:00" };
const KIRITIMATI = { timezoneId: "Pacific/Kiritimati", offset: "+14:00" };
type Zone = typeof LA;

const fixture = (name: string) => readFileSync(new URL(`./fixtures/ics/${name}`, import.meta.url), "utf8");

function calendar(...events: string[][]): string {
  return ["BEGIN:VCALENDAR", "VERSION:2.0", ...events.flat(), "END:VCALENDAR", ""].join("\r\n");
}

function vevent(...lines: string[]): string[] {
  return ["BEGIN:VEVENT", ...lines, "END:VEVENT"];
}

const CLUB = calendar(
  vevent("SUMMARY:Match", "DTSTART;VALUE=DATE:20250510"),
  vevent("SUMMARY:Training", "DTSTART:20250512T170000", "DTEND:20250512T183000", "LOCATION:Field 2"),
);

let app: AppHarness;
let ics: IcsServer;
beforeAll(async () => {
  [app, ics] = await Promise.all([AppHarness.start(), startIcsServer()]);
});
afterAll(() => Promise.all([app.stop(), ics.close()]));

async function feeds(page: Page): Promise<StoredFeed[]> {
  return ((await storedDocument(page)) as { feeds: StoredFeed[] }).feeds;
}

/** The calendar at a pinned local time, with the feeds dialog open. */
async function openFeedsDialog(
  options: { viewport?: typeof WIDE; zone?: Zone; at?: string; doc?: object } = {},
): Promise<{ page: Page; dialog: Locator }> {
  const zone = options.zone ?? LA;
  const { page } = await app.open({
    viewport: options.viewport ?? WIDE,
    timezoneId: zone.timezoneId,
    ...(options.doc ? { storage: { [STORAGE_KEY]: JSON.stringify(options.doc) } } : {}),
  });
  await page.clock.setFixedTime(`${options.at ?? "2025-05-14T10:00:00"}${zone.offset}`);
  await page.reload();
  await page.getByRole("button", { name: "Calendar", exact: true }).click();
  await page.getByRole("button", { name: "Import feed" }).click();
  const dialog = page.getByRole("dialog", { name: "Calendar feeds (iCal)" });
  await dialog.waitFor();
  return { page, dialog };
}

async function addFeed(dialog: Locator, url: string, name = ""): Promise<void> {
  await dialog.getByRole("textbox", { name: "Feed URL" }).fill(url);
  await dialog.getByRole("textbox", { name: "Display name" }).fill(name);
  await dialog.getByRole("button", { name: "Add feed" }).click();
}

const chips = (page: Page, date: string) => page.locator(`[data-date="${date}"] [data-chip]`).allInnerTexts();
const feedRows = (dialog: Locator) => dialog.getByRole("region", { name: "Active feeds" }).getByRole("listitem");

describe.each([WIDE, NARROW])("feeds at $width × $height", (viewport) => {
  it("adds a feed, refreshes it down to zero events, and removes it", async () => {
    ics.routes.set("/club.ics", { status: 200, body: CLUB });
    const url = ics.url("/club.ics");
    const { page, dialog } = await openFeedsDialog({ viewport });
    const color = dialog.getByLabel("Color");
    await color.fill("#ff5500");
    await addFeed(dialog, url, "Club");

    await feedRows(dialog).first().waitFor();
    expect(await feedRows(dialog).first().innerText()).toContain(`2 events - ${url}`);
    expect(await dialog.getByRole("textbox", { name: "Feed URL" }).inputValue()).toBe("");
    expect(await dialog.getByRole("textbox", { name: "Display name" }).inputValue()).toBe("");
    expect(await color.inputValue()).toBe("#ff5500");
    const [added] = await feeds(page);
    expect(added).toMatchObject({ url, name: "Club", color: "#ff5500", lastFetched: "2025-05-14T17:00:00.000Z" });
    expect(added?.events.map((e) => [e.feedId === added.id, e.title, e.start, e.allDay])).toEqual([
      [true, "Match", "2025-05-10", true],
      [true, "Training", "2025-05-12T17:00:00", false],
    ]);

    if (viewport === WIDE) {
      await page.keyboard.press("Escape");
      expect(await chips(page, "2025-05-10")).toEqual(["Match"]);
      expect(await chips(page, "2025-05-12")).toEqual(["5pm Training"]);
      await page.getByRole("button", { name: "Manage" }).click();
    }

    // A failed refresh keeps the events and says nothing.
    ics.routes.set("/club.ics", { status: 500, body: "" });
    const asked = ics.requests.length;
    await dialog.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => ics.requests.length).toBe(asked + 1);
    await page.waitForTimeout(200);
    expect((await feeds(page))[0]).toEqual(added);
    expect(await dialog.getByText(/Couldn't/).count()).toBe(0);

    ics.routes.set("/club.ics", { status: 200, body: calendar() });
    await page.clock.setFixedTime("2025-05-15T08:00:00-07:00");
    await dialog.getByRole("button", { name: "Refresh" }).click();
    await dialog.getByText(`0 events - ${url}`).waitFor();
    expect(await feeds(page)).toEqual([{ ...added, events: [], lastFetched: "2025-05-15T15:00:00.000Z" }]);

    await dialog.getByRole("button", { name: "Remove" }).click();
    expect(await dialog.getByText("Active feeds").count()).toBe(0);
    expect(await feeds(page)).toEqual([]);
    await page.keyboard.press("Escape");
    expect(await page.getByText("Imported calendars").count()).toBe(0);
    await page.context().close();
  });
});

describe("feed failures", () => {
  it("reports a 404 under the button, stores nothing, and keeps the fields when reopened", async () => {
    const { page, dialog } = await openFeedsDialog();
    const url = ics.url("/missing.ics");
    await addFeed(dialog, url);
    const message = "Couldn't import feed: Feed responded with 404. (Some feeds need a server-side proxy due to CORS.)";
    await dialog.getByText(message, { exact: true }).waitFor();
    expect(await dialog.getByRole("button", { name: "Add feed" }).isEnabled()).toBe(true);
    expect(await feeds(page)).toEqual([]);

    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Import feed" }).click();
    expect(await dialog.getByRole("textbox", { name: "Feed URL" }).inputValue()).toBe(url);
    expect(await dialog.getByText(message, { exact: true }).isVisible()).toBe(true);
    await page.context().close();
  });

  it("refuses a feed without a complete event", async () => {
    ics.routes.set("/empty.ics", {
      status: 200,
      body: calendar(vevent("SUMMARY:No start"), vevent("DTSTART:20250510")),
    });
    const { page, dialog } = await openFeedsDialog();
    await addFeed(dialog, ics.url("/empty.ics"), "Empty");
    const error = dialog.getByText(/^Couldn't import feed: No events found in that feed\./);
    await error.waitFor();
    expect(await error.innerText()).toBe(
      "Couldn't import feed: No events found in that feed.. (Some feeds need a server-side proxy due to CORS.)",
    );
    expect(await feeds(page)).toEqual([]);
    await page.context().close();
  });

  it("stores a slow import on the latest document, after other edits and with the dialog closed", async () => {
    ics.routes.set("/slow.ics", { status: 200, body: CLUB, delayMs: 1500 });
    const old = { id: "old", url: "https://x/old.ics", name: "Old", color: "#000000", lastFetched: "", events: [] };
    const { page, dialog } = await openFeedsDialog({ doc: { feeds: [old] } });
    await addFeed(dialog, ics.url("/slow.ics"), "Slow");
    const busy = dialog.getByRole("button", { name: "Importing..." });
    expect(await busy.isDisabled()).toBe(true);
    // Still usable while the download runs.
    await dialog.getByRole("button", { name: "Remove" }).click();
    await page.keyboard.press("Escape");

    await page.getByRole("region", { name: "Imported calendars" }).getByText("Slow").waitFor();
    expect((await feeds(page)).map((f) => [f.name, f.events.length])).toEqual([["Slow", 2]]);
    await page.context().close();
  });
});

describe.each([LA, KIRITIMATI])("real calendar files in $timezoneId", (zone) => {
  it("places an Apple feed's UTC and zone-less times on local days", async () => {
    ics.routes.set("/apple.ics", { status: 200, body: fixture("apple-folded-attendees.ics") });
    const { page, dialog } = await openFeedsDialog({ zone, at: "2022-07-10T12:00:00" });
    await addFeed(dialog, ics.url("/apple.ics"), "Apple");
    await feedRows(dialog).first().waitFor();
    await page.keyboard.press("Escape");

    // 23:00 UTC on 4 July is that afternoon in Los Angeles and the next afternoon in Kiritimati;
    // the TZID times are read as local clock times.
    const expected =
      zone === LA
        ? { "2022-07-04": ["4pm Tentative"], "2022-07-05": ["9am Confirmed"] }
        : { "2022-07-04": [], "2022-07-05": ["9am Confirmed", "1pm Tentative"] };
    for (const [date, titles] of Object.entries(expected)) expect(await chips(page, date)).toEqual(titles);
    expect(await chips(page, "2022-07-06")).toEqual(["1pm Cancelled"]);
    expect(await chips(page, "2022-07-07")).toEqual(["9am No Status"]);
    await page.context().close();
  });

  it("places an Exchange feed's all-day events on their written days, past its time-zone blocks", async () => {
    ics.routes.set("/exchange.ics", { status: 200, body: fixture("exchange-all-day-vtimezone.ics") });
    const { page, dialog } = await openFeedsDialog({ zone, at: "2026-02-10T12:00:00" });
    await addFeed(dialog, ics.url("/exchange.ics"));
    await feedRows(dialog).first().waitFor();
    expect(await feedRows(dialog).first().innerText()).toContain("Imported feed");
    await page.keyboard.press("Escape");

    expect(await chips(page, "2026-02-18")).toEqual([]);
    expect(await chips(page, "2026-02-19")).toEqual(["Exchange Recurring Test"]);
    expect(await chips(page, "2026-02-20")).toEqual([]);
    expect(await chips(page, "2026-02-27")).toEqual(["Exchange Recurring Test"]);
    await page.context().close();
  });
});
