import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { SignedIn } from "../localcloud/tests/clients";
import { CloudAppHarness, newEmail } from "./support/cloudApp";
import {
  addShoppingItem,
  cloudCopy,
  createHousehold,
  type Device,
  householdData,
  isHouseholdWrite,
  joinHousehold,
  memberScript,
  openDevice,
  openSection,
  restart,
  syncChip,
} from "./support/household";

// Ann and Bo, two devices of one household, meet the everyday ways a family could lose an edit or be told
// something false: starting without the cloud, a dialog left open, a write whose answer is lost, a delete
// against an edit, ticks at the same moment, two renames, and a chip that claims too much. The tests share
// the household and run in order; each works on records of its own.

/** What Ann's device says when a later edit elsewhere replaced hers. Matched loosely: the wording may change. */
const REPLACED_NOTICE = /replaced/i;

/** Waiting for another device (pushes wait for a quiet spell; retries back off after a failure). */
const ACROSS = { timeout: 45_000 };
const SLOW_TEST = 120_000;

const member = (id: string, name: string) => ({ id, name, role: "parent", age: "", color: "#6366f1" });
const milestone = (id: string, title: string) => ({ id, title, done: false });
const goal = (id: string, title: string, milestones: ReturnType<typeof milestone>[] = []) => ({
  id,
  memberId: "m-ann",
  category: "personal",
  title,
  description: "",
  targetDate: "",
  progress: 0,
  milestones,
});
const logEntry = (id: string, date: string) => ({ id, choreId: "c-dishes", memberId: "m-bo", date, points: 2 });

const FAMILY = {
  members: [member("m-ann", "Ann"), member("m-bo", "Bo")],
  goals: [
    goal("g-swim", "Learn to swim", [milestone("ms-float", "Float"), milestone("ms-kick", "Kick")]),
    goal("g-books", "Read 10 books"),
    goal("g-garage", "Tidy the garage", [
      milestone("ms-tools", "Sort tools"),
      milestone("ms-floor", "Sweep the floor"),
    ]),
    goal("g-run", "Run 5 km"),
  ],
  chores: [
    { id: "c-dishes", title: "Dishes", assigneeId: "m-bo", recurrence: "daily", days: [], points: 2, notes: "" },
  ],
  // Bo's 4 points.
  choreLog: [logEntry("l-dishes-1", "2025-03-10"), logEntry("l-dishes-2", "2025-03-11")],
};

interface CloudState {
  goals: { id: string; title: string; description: string; milestones?: { id: string; done: boolean }[] }[];
  chores: { id: string; title: string }[];
  choreLog: { id: string; choreId: string }[];
  shopping: { name: string }[];
}

let harness: CloudAppHarness;
let household: { id: string; invite_code: string; name: string };
let ann: Device;
let bo: Device;
/** A third member reading the household through supabase-js, as any client of the cloud would. */
let reader: SignedIn;

beforeAll(async () => {
  harness = await CloudAppHarness.start();
  ann = await openDevice(harness, FAMILY);
  household = { ...(await createHousehold(harness, ann, newEmail("ann"), "The Rowans")), name: "The Rowans" };
  bo = await openDevice(harness);
  await joinHousehold(harness, bo, newEmail("bo"), household);
  reader = await memberScript(harness, newEmail("reader"), household.invite_code);
}, 240_000);

afterAll(() => harness?.stop());

const cloud = () => cloudCopy<CloudState>(harness, household.id);
const cloudGoal = async (id: string) => (await cloud()).goals.find((g) => g.id === id);

const goalCard = (page: Page, title: string) =>
  page.getByRole("listitem").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
/** A milestone's tick box, found in the page whether or not a dialog hides the screen from assistive tools. */
const ticked = (page: Page, title: string) => page.locator('button[aria-pressed="true"]').filter({ hasText: title });

async function editGoal(page: Page, title: string, fields: { Title?: string; "Description (optional)"?: string }) {
  await goalCard(page, title).getByRole("button", { name: "Edit" }).click();
  const dialog = page.getByRole("dialog");
  for (const [label, value] of Object.entries(fields)) await dialog.getByRole("textbox", { name: label }).fill(value);
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
}

const allChores = (page: Page) => page.getByRole("region", { name: "All chores" });
const choreRow = (page: Page, title: string) => allChores(page).getByRole("listitem").filter({ hasText: title });

/** A member's all-time points on the chores screen's leaderboard. */
async function points(page: Page, name: string): Promise<number> {
  const row = page.getByRole("region", { name: "Family leaderboard" }).getByRole("listitem").filter({ hasText: name });
  return Number(/(\d+)\s*pts/.exec(await row.innerText())?.[1]);
}

/** Both devices have sent what they hold and heard from the cloud. */
async function bothSynced(): Promise<void> {
  await Promise.all([ann, bo].map((device) => syncChip(device.page, "Synced").waitFor(ACROSS)));
}

describe("household sync a family can trust", () => {
  it(
    "a member who starts while the cloud cannot be reached sees the family's data, and what they add reaches the others",
    async () => {
      // A device of its own, so that the others go on whatever it meets.
      const cy = await openDevice(harness);
      await joinHousehold(harness, cy, newEmail("cy"), household);
      await restart(harness, cy, () => cy.link.cutOff());
      try {
        await syncChip(cy.page, "Not synced").waitFor({ timeout: 20_000 });
        expect(await cy.page.getByRole("heading", { name: "Sign in" }).count()).toBe(0);
        await openSection(cy.page, "Goals");
        await goalCard(cy.page, "Learn to swim").waitFor();
        await openSection(cy.page, "Shopping");
        await addShoppingItem(cy.page, "Eggs");
        await cy.page.getByRole("main").getByText("Eggs", { exact: true }).waitFor();
        expect(await syncChip(cy.page, "Synced").count()).toBe(0);
      } finally {
        cy.link.restore();
      }
      await openSection(ann.page, "Shopping");
      await ann.page.getByRole("main").getByText("Eggs", { exact: true }).waitFor(ACROSS);
      await syncChip(cy.page, "Synced").waitFor(ACROSS);
      await cy.context.close();
    },
    SLOW_TEST,
  );

  it(
    "a goal's dialog left open saves only what was changed in it: a milestone ticked meanwhile elsewhere stays ticked",
    async () => {
      await bothSynced();
      await Promise.all([openSection(ann.page, "Goals"), openSection(bo.page, "Goals")]);
      await goalCard(ann.page, "Learn to swim").getByRole("button", { name: "Edit" }).click();
      const dialog = ann.page.getByRole("dialog");
      await goalCard(bo.page, "Learn to swim").getByRole("button", { name: "Float" }).click();
      // Bo's tick has reached Ann's document behind her open dialog.
      await ticked(ann.page, "Float").waitFor({ state: "attached", ...ACROSS });
      await dialog.getByRole("textbox", { name: "Description (optional)" }).fill("Lessons on Saturdays");
      await dialog.getByRole("button", { name: "Save" }).click();

      await bo.page.getByText("Lessons on Saturdays").waitFor(ACROSS);
      for (const device of [ann, bo]) {
        await device.page.getByText("Lessons on Saturdays").waitFor();
        expect(await ticked(device.page, "Float").count(), "Float ticked").toBe(1);
      }
      await expect
        .poll(async () => {
          const swim = await cloudGoal("g-swim");
          return { description: swim?.description, float: swim?.milestones?.find((m) => m.id === "ms-float")?.done };
        }, ACROSS)
        .toEqual({ description: "Lessons on Saturdays", float: true });
    },
    SLOW_TEST,
  );

  it(
    "an edit whose write landed but whose answer was lost survives a restart and a newer edit made while cut off",
    async () => {
      await bothSynced();
      await openSection(ann.page, "Goals");
      // The first write reaches the cloud, but the connection drops before its answer comes back.
      let lost = false;
      await ann.page.route(
        () => true,
        async (route) => {
          const request = route.request();
          if (lost || !isHouseholdWrite(request.method(), new URL(request.url()))) return route.fallback();
          lost = true;
          ann.link.cutOff();
          await route.fetch();
          await route.abort("connectionreset");
        },
      );
      await editGoal(ann.page, "Read 10 books", { Title: "Read 12 books" });
      await expect.poll(async () => (await cloudGoal("g-books"))?.title, ACROSS).toBe("Read 12 books");
      expect(lost).toBe(true);

      // Kinloom is started again while the household's copy is still out of reach, and Ann changes her mind.
      await restart(harness, ann, () => ann.link.cutOff(householdData));
      try {
        await openSection(ann.page, "Goals");
        await editGoal(ann.page, "Read 12 books", { Title: "Read 15 books" });
      } finally {
        ann.link.restore();
      }

      await openSection(bo.page, "Goals");
      for (const device of [bo, ann]) {
        await goalCard(device.page, "Read 15 books").waitFor(ACROSS);
      }
      await expect.poll(async () => (await cloudGoal("g-books"))?.title, ACROSS).toBe("Read 15 books");
      await bothSynced();
      for (const device of [ann, bo]) expect(await goalCard(device.page, "Read 12 books").count()).toBe(0);
    },
    SLOW_TEST,
  );

  it(
    "a chore deleted on one device while another renamed it offline comes back renamed, with its log and the points",
    async () => {
      await bothSynced();
      await Promise.all([openSection(ann.page, "Chores"), openSection(bo.page, "Chores")]);
      expect(await points(bo.page, "Bo")).toBe(4);
      await bo.context.setOffline(true);
      try {
        await choreRow(bo.page, "Dishes").getByRole("button", { name: "Edit" }).click();
        const dialog = bo.page.getByRole("dialog");
        await dialog.getByRole("textbox", { name: "Title" }).fill("Wash up");
        await dialog.getByRole("button", { name: "Save" }).click();
        await choreRow(ann.page, "Dishes").getByRole("button", { name: "Delete" }).click();
        await expect.poll(async () => (await cloud()).chores.map((c) => c.id), ACROSS).not.toContain("c-dishes");
      } finally {
        await bo.context.setOffline(false);
      }

      for (const device of [ann, bo]) {
        await choreRow(device.page, "Wash up").waitFor(ACROSS);
        await expect.poll(() => points(device.page, "Bo"), ACROSS).toBe(4);
      }
      await bothSynced();
      const copy = await cloud();
      expect(copy.chores.find((c) => c.id === "c-dishes")?.title).toBe("Wash up");
      expect(copy.choreLog.filter((e) => e.choreId === "c-dishes").map((e) => e.id)).toEqual(
        expect.arrayContaining(["l-dishes-1", "l-dishes-2"]),
      );
    },
    SLOW_TEST,
  );

  it(
    "two milestones of one goal ticked at the same moment on two devices complete the goal everywhere",
    async () => {
      await bothSynced();
      await Promise.all([openSection(ann.page, "Goals"), openSection(bo.page, "Goals")]);
      await Promise.all([
        goalCard(ann.page, "Tidy the garage").getByRole("button", { name: "Sort tools" }).click(),
        goalCard(bo.page, "Tidy the garage").getByRole("button", { name: "Sweep the floor" }).click(),
      ]);
      for (const device of [ann, bo]) {
        const card = goalCard(device.page, "Tidy the garage");
        await expect.poll(() => card.locator('button[aria-pressed="true"]').count(), ACROSS).toBe(2);
        await expect.poll(() => card.getByText("100%", { exact: true }).count(), { message: "progress 100%" }).toBe(1);
        expect(await card.getByText("Done", { exact: true }).count(), "the Done badge").toBe(1);
      }
    },
    SLOW_TEST,
  );

  it(
    "of two renames of one goal the later one wins everywhere, and the device whose rename lost is told once, quietly",
    async () => {
      await bothSynced();
      await Promise.all([openSection(ann.page, "Goals"), openSection(bo.page, "Goals")]);
      await bo.context.setOffline(true);
      try {
        await editGoal(ann.page, "Run 5 km", { Title: "Run 8 km" });
        const renamedAt = Date.now();
        await expect.poll(async () => (await cloudGoal("g-run"))?.title, ACROSS).toBe("Run 8 km");
        await bo.page.waitForTimeout(Math.max(0, renamedAt + 1500 - Date.now()));
        await editGoal(bo.page, "Run 5 km", { Title: "Run 10 km" });
      } finally {
        await bo.context.setOffline(false);
      }

      await goalCard(ann.page, "Run 10 km").waitFor(ACROSS);
      // Told as the later rename arrives, in a notice that leaves the screen usable.
      const notice = (page: Page) => page.getByText(REPLACED_NOTICE).filter({ visible: true });
      await notice(ann.page).first().waitFor({ timeout: 15_000 });
      expect(await notice(ann.page).count()).toBe(1);
      expect(await ann.page.getByRole("dialog").count()).toBe(0);
      expect(await ann.page.getByRole("alertdialog").count()).toBe(0);

      await goalCard(bo.page, "Run 10 km").waitFor(ACROSS);
      await expect.poll(async () => (await cloudGoal("g-run"))?.title, ACROSS).toBe("Run 10 km");
      await bothSynced();
      for (const device of [ann, bo]) expect(await goalCard(device.page, "Run 8 km").count()).toBe(0);
      // Bo's rename won: nothing to tell him.
      expect(await notice(bo.page).count()).toBe(0);
    },
    SLOW_TEST,
  );

  it(
    "after an edit made offline the chip never says Synced until the cloud holds the edit",
    async () => {
      await bothSynced();
      await openSection(bo.page, "Shopping");
      await bo.context.setOffline(true);
      // Every 20 ms: the chip's label, and whether the edit is on screen yet.
      await bo.page.evaluate((item) => {
        const samples: { at: number; label: string | undefined; edited: boolean }[] = [];
        const labels = new Set(["Synced", "Syncing", "Not synced"]);
        const timer = setInterval(() => {
          const label = [...document.querySelectorAll("button")]
            .map((button) => button.textContent?.trim() ?? "")
            .find((text) => labels.has(text));
          const edited = [...document.querySelectorAll("main li")].some((li) => li.textContent?.includes(item));
          samples.push({ at: Date.now(), label, edited });
        }, 20);
        Object.assign(window, { chipSamples: { samples, stop: () => clearInterval(timer) } });
      }, "Cocoa");

      let lackedAt = Date.now();
      try {
        await addShoppingItem(bo.page, "Cocoa");
        await bo.page.getByRole("main").getByText("Cocoa", { exact: true }).waitFor();
        await bo.page.waitForTimeout(1500);
        lackedAt = Date.now();
      } finally {
        await bo.context.setOffline(false);
      }
      // A read that finds the edit missing shows the cloud lacked it when the read was asked for.
      for (const deadline = Date.now() + ACROSS.timeout; ; ) {
        const askedAt = Date.now();
        const { data, error } = await reader.client
          .from("household_state")
          .select("state")
          .eq("household_id", household.id)
          .single();
        if (error) throw error;
        if ((data.state as CloudState).shopping.some((item) => item.name === "Cocoa")) break;
        lackedAt = askedAt;
        if (Date.now() > deadline) throw new Error("the edit never reached the cloud");
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await syncChip(bo.page, "Synced").waitFor(ACROSS);

      const samples = await bo.page.evaluate(() => {
        const { samples, stop } = (window as unknown as { chipSamples: { samples: unknown[]; stop(): void } })
          .chipSamples;
        stop();
        return samples as { at: number; label: string | undefined; edited: boolean }[];
      });
      expect(samples.filter((s) => s.edited).length).toBeGreaterThan(50);
      const claimed = samples.filter((s) => s.edited && s.label === "Synced" && s.at < lackedAt);
      expect(claimed.map((s) => `Synced ${lackedAt - s.at} ms before a read found the cloud without the edit`)).toEqual(
        [],
      );
    },
    SLOW_TEST,
  );
});
