import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SignedIn } from "../localcloud/tests/clients";
import { CloudAppHarness, newEmail } from "./support/cloudApp";
import {
  addShoppingItem,
  cloudCopy,
  createHousehold,
  type Device,
  joinHousehold,
  memberScript,
  openDevice,
  openSection,
  syncChip,
} from "./support/household";

// Household sync at its edges: a family whose document is past the hosted realtime service's 1 MiB limit
// per record, and a family where one device still runs the release before changes (whole-document writes).

const ACROSS = { timeout: 45_000 };
const SLOW_TEST = 120_000;
/** The hosted realtime service's limit: a record past it arrives without its larger values. */
const REALTIME_RECORD_LIMIT = 1024 * 1024;
/** Far above what one added item takes, far below the document. */
const EDIT_BYTES = 64 * 1024;

interface Shopping {
  shopping: { id: string; name: string; category: string; purchased: boolean; addedAt: string }[];
}

const member = (id: string, name: string) => ({ id, name, role: "parent", age: "", color: "#6366f1" });

/** Years of ticked chores of a chore long gone, by a member long gone: bulk that no screen lists. */
function oldChoreLog(bytes: number) {
  const entries = [];
  for (let size = 0, i = 0; size < bytes; i++) {
    const entry = { id: `old-${i}`, choreId: "c-old", memberId: "m-old", date: "2019-06-01", points: 1 };
    entries.push(entry);
    size += JSON.stringify(entry).length + 1;
  }
  return entries;
}

let harness: CloudAppHarness;
beforeAll(async () => {
  harness = await CloudAppHarness.start();
}, 240_000);
afterAll(() => harness?.stop());

const openShopping = (page: Page) => openSection(page, "Shopping");

const bothSynced = (...devices: Device[]) =>
  Promise.all(devices.map((device) => syncChip(device.page, "Synced").waitFor(ACROSS)));

const shows = (page: Page, item: string) => page.getByRole("main").getByText(item, { exact: true }).waitFor(ACROSS);

describe("a household whose document is larger than a realtime record may be", () => {
  it(
    "an edit on either device reaches the other, moving the change and not the document",
    async () => {
      const ann = await openDevice(harness, {
        members: [member("m-ann", "Ann"), member("m-bo", "Bo")],
        choreLog: oldChoreLog(1.2 * REALTIME_RECORD_LIMIT),
      });
      const household = {
        ...(await createHousehold(harness, ann, newEmail("ann"), "The Larches")),
        name: "The Larches",
      };
      const storedBytes = async () => {
        const [row] = await harness.cloud.sql<{ bytes: number }>(
          "select octet_length(state::text) as bytes from household_state where household_id = $1",
          [household.id],
        );
        return row?.bytes ?? 0;
      };
      await expect.poll(storedBytes, ACROSS).toBeGreaterThan(REALTIME_RECORD_LIMIT);
      const bo = await openDevice(harness);
      await joinHousehold(harness, bo, newEmail("bo"), household);

      await Promise.all([openShopping(ann.page), openShopping(bo.page)]);
      await bothSynced(ann, bo);
      for (const [from, to, item] of [
        [ann, bo, "Rice"],
        [bo, ann, "Lentils"],
      ] as const) {
        for (const device of [ann, bo]) device.link.resetTraffic();
        await addShoppingItem(from.page, item);
        await shows(to.page, item);
        await bothSynced(ann, bo);
        // One item moves, not the household's whole document, either way.
        expect(from.link.traffic.up, `${item}: bytes up`).toBeLessThan(EDIT_BYTES);
        expect(to.link.traffic.down, `${item}: bytes down to the other device`).toBeLessThan(EDIT_BYTES);
      }
      const names = (await cloudCopy<Shopping>(harness, household.id)).shopping.map((item) => item.name);
      expect(names.sort()).toEqual(["Lentils", "Rice"]);
      await Promise.all([ann.context.close(), bo.context.close()]);
    },
    SLOW_TEST,
  );
});

describe("a household where one device runs the release that writes the whole document", () => {
  let device: Device;
  let older: SignedIn;
  let householdId: string;

  /** What that release does for every edit: pull the copy, change it, write it back onto the version pulled. */
  async function olderAppEdit(edit: (state: Shopping) => Shopping): Promise<void> {
    for (let attempt = 0; attempt < 5; attempt++) {
      const pulled = await older.client
        .from("household_state")
        .select("state, version")
        .eq("household_id", householdId)
        .single();
      if (pulled.error) throw pulled.error;
      const { state, version } = pulled.data as { state: Shopping; version: number };
      const written = await older.client
        .from("household_state")
        .update({ state: edit(state), updated_by: older.userId })
        .eq("household_id", householdId)
        .eq("version", version)
        .select("version");
      if (written.error) throw written.error;
      // None written: another write landed first; pull again, as that release does.
      if (written.data.length === 1) return;
    }
    throw new Error("the older app's write kept meeting newer versions");
  }

  async function olderAppSees(): Promise<string[]> {
    const pulled = await older.client.from("household_state").select("state").eq("household_id", householdId).single();
    if (pulled.error) throw pulled.error;
    return (pulled.data.state as Shopping).shopping.map((item) => item.name).sort();
  }

  beforeAll(async () => {
    device = await openDevice(harness, { members: [member("m-cat", "Cat")] });
    const household = await createHousehold(harness, device, newEmail("cat"), "The Maples");
    householdId = household.id;
    older = await memberScript(harness, newEmail("dan"), household.invite_code);
    await openShopping(device.page);
  }, 120_000);

  it(
    "the older app's whole-document write reaches the device, and the device's edit reaches the older app",
    async () => {
      await olderAppEdit((state) => ({
        ...state,
        shopping: [
          ...(state.shopping ?? []),
          {
            id: "s-butter",
            name: "Butter",
            category: "groceries",
            purchased: false,
            addedAt: new Date().toISOString(),
          },
        ],
      }));
      await shows(device.page, "Butter");

      await addShoppingItem(device.page, "Flour");
      await expect.poll(olderAppSees, ACROSS).toEqual(["Butter", "Flour"]);

      // The older app's next write, made onto the device's, keeps the device's edit; and back again.
      await olderAppEdit((state) => ({
        ...state,
        shopping: state.shopping.map((item) => (item.name === "Flour" ? { ...item, purchased: true } : item)),
      }));
      await addShoppingItem(device.page, "Yeast");
      await expect.poll(olderAppSees, ACROSS).toEqual(["Butter", "Flour", "Yeast"]);
      await syncChip(device.page, "Synced").waitFor(ACROSS);
      const copy = await cloudCopy<Shopping>(harness, householdId);
      expect(copy.shopping.find((item) => item.name === "Flour")?.purchased).toBe(true);
    },
    SLOW_TEST,
  );
});
