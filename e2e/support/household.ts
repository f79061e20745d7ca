import type { BrowserContext, Page, Route, WebSocketRoute } from "playwright-core";
import { joinWithCode, type SignedIn, signIn } from "../../localcloud/tests/clients";
import { STORAGE_KEY } from "./app";
import type { CloudAppHarness } from "./cloudApp";

// Devices of one household in the cloud build: signing in at the gate, creating and joining, restarting,
// and a per-device link to the cloud that can be cut and that counts what travels.

export interface Device {
  context: BrowserContext;
  page: Page;
  /** This device's way to the cloud: cut, restored and metered by the test. */
  link: CloudLink;
}

export const sidebar = (page: Page) => page.getByRole("complementary");
export const householdBox = (page: Page) => sidebar(page).getByRole("region", { name: "Household" });
/** The household's sync chip with the given label. */
export const syncChip = (page: Page, label: "Synced" | "Syncing" | "Not synced") =>
  householdBox(page).getByRole("button", { name: label, exact: true });

/** Opens a section from the sidebar and waits for its heading. */
export async function openSection(page: Page, section: string): Promise<void> {
  await sidebar(page).getByRole("button", { name: section, exact: true }).click();
  await page.getByRole("heading", { level: 1, name: section }).waitFor();
}

/** Adds an item on the shopping screen. */
export async function addShoppingItem(page: Page, name: string): Promise<void> {
  await page.getByRole("textbox", { name: "Item" }).fill(name);
  await page.getByRole("button", { name: "Add", exact: true }).click();
}

/** Requests a sign-in mail at the gate, signs in with its code and waits for the account to show. */
export async function signInAtGate(harness: CloudAppHarness, page: Page, email: string): Promise<void> {
  await page.getByRole("textbox", { name: "Email" }).fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
  await page.getByRole("textbox", { name: "Or enter the code from the email" }).fill(await harness.signInCode(email));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
  await page.getByText(email).waitFor();
}

/** Picks requests to the cloud by their address (its realtime socket's as http:). */
type UrlTest = (url: URL) => boolean;

/**
 * The cloud as one device reaches it. Every request of the device to the cloud passes through here, so a
 * test can make the cloud unreachable for that device alone (requests fail as on a lost network, and the
 * realtime socket is closed as soon as it opens) and count the bytes each way. Playwright's offline mode
 * cannot stand in for this: it also stops the page itself from loading, which a restart needs.
 */
export class CloudLink {
  private cut: UrlTest | null = null;
  private readonly sockets = new Set<WebSocketRoute>();

  private constructor(private readonly origin: string) {}

  static async install(context: BrowserContext, cloudUrl: string): Promise<CloudLink> {
    const link = new CloudLink(new URL(cloudUrl).origin);
    const toCloud = (url: URL) => url.origin === link.origin;
    await context.route(toCloud, (route) => link.handle(route));
    const socketOrigin = link.origin.replace(/^http/, "ws");
    await context.routeWebSocket(
      (url) => url.origin === socketOrigin,
      (socket) => {
        if (link.cut?.(socketAddress(socket))) {
          void socket.close();
          return;
        }
        link.sockets.add(socket);
        // Forwarded by hand both ways, to count what travels.
        const server = socket.connectToServer();
        socket.onMessage((message) => {
          link.traffic.up += byteLength(message);
          server.send(message);
        });
        server.onMessage((message) => {
          link.traffic.down += byteLength(message);
          socket.send(message);
        });
      },
    );
    context.on("requestfinished", async (request) => {
      if (!toCloud(new URL(request.url()))) return;
      // A request that finished as its page closed can no longer be measured; it is not counted.
      const sizes = await request.sizes().catch(() => null);
      if (!sizes) return;
      link.traffic.up += sizes.requestHeadersSize + sizes.requestBodySize;
      link.traffic.down += sizes.responseHeadersSize + sizes.responseBodySize;
    });
    return link;
  }

  /** Bytes this device sent to the cloud and received from it (HTTP and realtime) since the count was reset. */
  readonly traffic = { up: 0, down: 0 };

  resetTraffic(): void {
    this.traffic.up = 0;
    this.traffic.down = 0;
  }

  /**
   * From now on, requests matching `only` (all of them when absent) fail as if the cloud were unreachable,
   * and open sockets that match are dropped.
   */
  cutOff(only: UrlTest = () => true): void {
    this.cut = only;
    for (const socket of this.sockets) {
      if (!only(socketAddress(socket))) continue;
      this.sockets.delete(socket);
      // Closing the page's end closes the server's too; it may be closed already.
      void socket.close().catch(() => undefined);
    }
  }

  restore(): void {
    this.cut = null;
  }

  private handle(route: Route): Promise<void> {
    return this.cut?.(new URL(route.request().url())) ? route.abort("internetdisconnected") : route.fallback();
  }
}

function byteLength(message: string | Buffer): number {
  return typeof message === "string" ? Buffer.byteLength(message) : message.length;
}

function socketAddress(socket: WebSocketRoute): URL {
  return new URL(socket.url().replace(/^ws/, "http"));
}

/** The routes through which a device reads and writes the household's shared copy, old and new. */
export const householdData: UrlTest = (url) =>
  /^\/rest\/v1\/(household_state|household_changes|rpc\/push_household_changes)\b/.test(url.pathname);

/** A write of the household's copy: a push of changes, or the whole-copy update of earlier versions. */
export function isHouseholdWrite(method: string, url: URL): boolean {
  return (
    url.pathname === "/rest/v1/rpc/push_household_changes" ||
    (url.pathname === "/rest/v1/household_state" && method === "PATCH")
  );
}

/** A device with its own storage, holding `doc` as its family document; not yet in household mode. */
export async function openDevice(harness: CloudAppHarness, doc: object = {}): Promise<Device> {
  const { context, page } = await harness.app.open({ storage: { [STORAGE_KEY]: JSON.stringify(doc) } });
  const link = await CloudLink.install(context, harness.cloud.url);
  return { context, page, link };
}

/** Turns household mode on from the account chip; the gate's sign-in card shows. */
export async function enterHouseholdMode(page: Page): Promise<void> {
  await sidebar(page)
    .getByRole("button", { name: /Saved on this device/ })
    .click();
  await page.getByRole("button", { name: /household on every device/ }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
}

export interface HouseholdRow {
  id: string;
  invite_code: string;
}

/** Signs in at the gate and creates the household `name`; the device's document becomes its first copy. */
export async function createHousehold(
  harness: CloudAppHarness,
  device: Device,
  email: string,
  name: string,
): Promise<HouseholdRow> {
  await enterHouseholdMode(device.page);
  await signInAtGate(harness, device.page, email);
  await device.page.getByRole("textbox", { name: "Household name" }).fill(name);
  await device.page.getByRole("button", { name: "Create household", exact: true }).click();
  await householdBox(device.page).getByText(name).waitFor();
  const [row] = await harness.cloud.sql<HouseholdRow>("select id, invite_code from households where name = $1", [name]);
  if (!row) throw new Error(`no household named ${name}`);
  await syncChip(device.page, "Synced").waitFor({ timeout: 15_000 });
  return row;
}

/** Signs in at the gate and joins with the invite code; the household's copy replaces the device's own. */
export async function joinHousehold(
  harness: CloudAppHarness,
  device: Device,
  email: string,
  household: HouseholdRow & { name: string },
): Promise<void> {
  await enterHouseholdMode(device.page);
  await signInAtGate(harness, device.page, email);
  await device.page.getByRole("tab", { name: "Join with code" }).click();
  await device.page.getByRole("textbox", { name: "Invite code" }).fill(household.invite_code);
  await device.page.getByRole("button", { name: "Join household", exact: true }).click();
  await householdBox(device.page).getByText(household.name).waitFor();
  await syncChip(device.page, "Synced").waitFor({ timeout: 15_000 });
}

/** A member signed in with supabase-js alone, as a script (or another program) of the family would be. */
export async function memberScript(harness: CloudAppHarness, email: string, inviteCode: string): Promise<SignedIn> {
  const member = await signIn(harness.cloud, email);
  await joinWithCode(member, inviteCode);
  return member;
}

/**
 * Closes the device's window and opens the app again with the same storage, as quitting and starting
 * Kinloom does; `before` runs between the two (cutting the device off, say).
 */
export async function restart(harness: CloudAppHarness, device: Device, before?: () => void): Promise<void> {
  await device.page.close();
  before?.();
  device.page = await device.context.newPage();
  await device.page.goto(harness.app.server.url);
}

/** The household's copy as the cloud stores it. */
export async function cloudCopy<State>(harness: CloudAppHarness, householdId: string): Promise<State> {
  const [row] = await harness.cloud.sql<{ state: State }>("select state from household_state where household_id = $1", [
    householdId,
  ]);
  if (!row) throw new Error(`household ${householdId} has no copy`);
  return row.state;
}
