// Calendar feeds in the program's own window, from a calendar host that sends no CORS headers.

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { type AddressInfo, createServer as createTcpServer, type Server as TcpServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { VirtualDisplay, WebDriverSession } from "./webdriver";

const binary = resolve(process.env.KINLOOM_AUTOMATION_BINARY ?? "build/kinloom-automation");
const outlook = readFileSync(new URL("../fixtures/ics/outlook-owa-quoted-tzid.ics", import.meta.url), "utf8");
const BODY_CAP = 10 * 1024 * 1024;

// Events in the month the calendar opens on, written as Outlook writes them.
const now = new Date();
const month = `${now.getUTCFullYear()}${String(now.getUTCMonth() + 1).padStart(2, "0")}`;
const day = (d: number) => `${month.slice(0, 4)}-${month.slice(4)}-${d}`;
const TERM = [
  "BEGIN:VCALENDAR",
  "PRODID:Microsoft Exchange Server 2010",
  "BEGIN:VEVENT",
  "SUMMARY:Swim gala",
  `DTSTART;TZID="(UTC-05:00) Eastern Time (US & Canada)":${month}15T133000`,
  `DTEND;TZID="(UTC-05:00) Eastern Time (US & Canada)":${month}15T150000`,
  "END:VEVENT",
  "BEGIN:VEVENT",
  "SUMMARY:Sports day",
  `DTSTART;VALUE=DATE:${month}20`,
  "END:VEVENT",
  "END:VCALENDAR",
  "",
].join("\r\n");

/** Answers like most calendar servers: no Access-Control-Allow-Origin on anything. */
function calendarHost(): Server {
  return createServer((request, response) => {
    const path = request.url ?? "/";
    const redirects: Record<string, string> = {
      "/old": "/older",
      "/older": "/oldest",
      "/oldest": "/outlook.ics",
      "/to-loopback": `http://127.0.0.1:${tripwirePort}/term.ics`,
    };
    const to = redirects[path];
    if (to) {
      response.writeHead(path === "/older" ? 301 : 302, { location: to });
      response.end();
    } else if (path === "/term.ics") {
      response.writeHead(200, { "content-type": "text/calendar" }).end(TERM);
    } else if (path === "/outlook.ics") {
      response.writeHead(200, { "content-type": "text/calendar" }).end(outlook);
    } else if (path === "/huge.ics") {
      response.writeHead(200, { "content-type": "text/calendar" }).end("x".repeat(BODY_CAP + 1));
    } else {
      response.writeHead(404).end("not here");
    }
  });
}

/** A loopback service the program must never send to: it counts the bytes it receives. */
function tripwire(): TcpServer {
  return createTcpServer((socket) => {
    socket.on("data", (chunk) => {
      reached.bytes += chunk.length;
    });
  });
}

let display: VirtualDisplay;
let driver: WebDriverSession;
let server: Server;
let wire: TcpServer;
let tripwirePort = 0;
const reached = { bytes: 0 };
let base: string;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "kinloom-host-"));
  wire = tripwire();
  await new Promise<void>((done) => wire.listen(0, "127.0.0.1", done));
  tripwirePort = (wire.address() as AddressInfo).port;
  server = calendarHost();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const port = (server.address() as AddressInfo).port;
  base = `http://127.0.0.1:${port}`;
  display = await VirtualDisplay.start();
  driver = await WebDriverSession.start({
    binary,
    env: {
      ...process.env,
      DISPLAY: display.display,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      TZ: "UTC",
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      // Mesa's shader cache is written by web processes that outlive the session's end, racing the clean-up.
      MESA_SHADER_CACHE_DISABLE: "true",
      XDG_CONFIG_HOME: join(home, "config"),
      // The test build may reach the calendar host's loopback port, and no other.
      KINLOOM_TEST_FEED_PORT: String(port),
    },
  });
});

afterAll(async () => {
  await driver?.stop();
  await display?.stop();
  await new Promise((done) => server?.close(done));
  await new Promise((done) => wire?.close(done));
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

const button = (name: string) => `//button[normalize-space()='${name}']`;
const FEED_URL = "//label[span[normalize-space()='Feed URL']]//input";
const CONFIRM = " (Some feeds need a server-side proxy due to CORS.)";

async function openFeedsDialog(): Promise<void> {
  await driver.click(await driver.waitForElement(button("Calendar"), 20_000));
  await driver.click(await driver.waitForElement(button("Import feed")));
  await driver.waitForElement(FEED_URL);
}

async function typeAndAdd(url: string): Promise<void> {
  // The error shown so far is marked, so that only the error of this attempt is waited for.
  await driver.executeScript(`document.querySelector("p.text-rose-600")?.setAttribute("data-seen", "");`);
  const field = await driver.findElement(FEED_URL);
  await driver.clear(field);
  await driver.sendKeys(field, url);
  await driver.click(await driver.findElement(button("Add feed")));
}

/** Waits for the dialog's error of the last attempt to read `expected`. */
function errorShown(expected: string): Promise<string> {
  return driver.waitForScript(
    expected,
    `const p = document.querySelector("p.text-rose-600:not([data-seen])");
     return p && p.textContent === arguments[0] ? p.textContent : null;`,
    [expected],
    40_000,
  );
}

const chips = (date: string) =>
  driver.executeScript<string[]>(
    `return [...document.querySelectorAll('[data-date="' + arguments[0] + '"] [data-chip]')].map((c) => c.textContent);`,
    [date],
  );

describe("calendar feeds in the program's window", () => {
  it("imports a feed served without CORS headers onto the month grid", async () => {
    await openFeedsDialog();
    await typeAndAdd(`${base}/term.ics`);
    await driver.waitForScript("the imported events", `return document.querySelector("[data-chip]") ? true : null;`);
    expect(await chips(day(15))).toEqual([expect.stringContaining("Swim gala")]);
    expect(await chips(day(20))).toEqual([expect.stringContaining("Sports day")]);
  });

  it("follows a chain of redirects to the Outlook file and reads its four events", async () => {
    await typeAndAdd(`${base}/old`);
    await driver.waitForScript(
      "the Outlook feed's row",
      `return document.body.innerText.includes(arguments[0]) ? true : null;`,
      [`4 events - ${base}/old`],
    );
  });

  it.each([
    ["a missing feed", "/missing.ics", "Feed responded with 404"],
    ["a body over the cap", "/huge.ics", "Feed is larger than 10 MB"],
  ])("fails on %s with a clear message", async (_, path, message) => {
    await typeAndAdd(`${base}${path}`);
    await errorShown(`Couldn't import feed: ${message}.${CONFIRM}`);
  });

  it.each(["file:///etc/passwd", "ftp://127.0.0.1/a.ics"])("refuses %s", async (url) => {
    await typeAndAdd(url);
    await errorShown(`Couldn't import feed: Only http, https and webcal addresses can be imported.${CONFIRM}`);
  });

  it.each([
    ["a loopback address", () => `http://127.0.0.1:${tripwirePort}/term.ics`, "127.0.0.1, a loopback"],
    ["a name for loopback", () => `http://localhost:${tripwirePort}/term.ics`, "127.0.0.1, a loopback"],
    ["a redirect to loopback", () => `${base}/to-loopback`, "127.0.0.1, a loopback"],
    ["IPv6 loopback", () => `http://[::1]:${tripwirePort}/term.ics`, "::1, a loopback"],
    [
      "IPv4-mapped loopback",
      () => `http://[::ffff:127.0.0.1]:${tripwirePort}/term.ics`,
      "::ffff:127.0.0.1, a loopback",
    ],
    ["the cloud metadata address", () => "http://169.254.169.254/latest/meta-data/", "169.254.169.254, a link-local"],
  ])("refuses %s without reaching it", async (_, url, refusal) => {
    await typeAndAdd(url());
    await errorShown(`Couldn't import feed: Feeds cannot be fetched from ${refusal} address.${CONFIRM}`);
    // A name is checked on the connection it became, so it may be connected to, but never sent to.
    expect(reached.bytes).toBe(0);
  });

  it("downloads only for the page's own feed requests, which the page cannot make itself", async () => {
    const [plain, unmarked] = await driver.executeAsyncScript<[string, number]>(
      `const plain = await fetch(a[0]).then(() => "read", () => "refused");
       const unmarked = (await fetch("/feed?url=" + encodeURIComponent(a[0]))).status;
       return [plain, unmarked];`,
      [`${base}/term.ics`],
    );
    expect({ plain, unmarked }).toEqual({ plain: "refused", unmarked: 403 });
  });
});
