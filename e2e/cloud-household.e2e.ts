import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { STORAGE_KEY, storedDocument } from "./support/app";
import { CloudAppHarness, newEmail } from "./support/cloudApp";

// Two browser contexts as two devices of one family, against a local cloud of this file's own.
// The tests run in order and share the household that the first one creates.

interface StoredDoc {
  members: { id: string; name: string }[];
  sharing: { active: boolean; householdId?: string; link?: unknown };
}

const member = (id: string, name: string) => ({ id, name, role: "parent", age: "", color: "#6366f1" });

function seeded(doc: object): Record<string, string> {
  return { [STORAGE_KEY]: JSON.stringify(doc) };
}

async function stored(page: Page): Promise<StoredDoc> {
  return (await storedDocument(page)) as StoredDoc;
}

const sidebar = (page: Page) => page.getByRole("complementary");
const householdBox = (page: Page) => sidebar(page).getByRole("region", { name: "Household" });

async function openMembers(page: Page): Promise<void> {
  await sidebar(page).getByRole("button", { name: "Members", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Members" }).waitFor();
}

/** Asks for a sign-in mail from the gate's sign-in card and waits for "Check your inbox". */
async function requestSignIn(page: Page, email: string): Promise<void> {
  await page.getByRole("textbox", { name: "Email" }).fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
}

async function signInWithCode(harness: CloudAppHarness, page: Page, email: string): Promise<void> {
  await page.getByRole("textbox", { name: "Or enter the code from the email" }).fill(await harness.signInCode(email));
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

/** Names of the members in the backup of the account with this address. */
async function backedUpMembers(email: string): Promise<string[] | undefined> {
  const [backup] = await harness.cloud.sql<{ state: StoredDoc }>(
    "select b.state from user_backups b join auth.users u on u.id = b.user_id where u.email = $1",
    [email],
  );
  return backup?.state.members.map((m) => m.name);
}

let harness: CloudAppHarness;
/** The household that device A creates; later tests join it. */
let household: { id: string; invite_code: string };
beforeAll(async () => {
  harness = await CloudAppHarness.start();
}, 180_000);
afterAll(() => harness?.stop());

describe("a household on two devices", () => {
  const emailA = newEmail("ann");
  const emailB = newEmail("bo");
  let deviceA: Page;
  let deviceB: Page;

  it("device A turns household mode on, signs in by following the link and creates a household", async () => {
    ({ page: deviceA } = await harness.app.open({ storage: seeded({ members: [member("m-ann", "Ann")] }) }));
    await sidebar(deviceA)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    await deviceA.getByRole("button", { name: /household on every device/ }).click();
    await deviceA.getByRole("heading", { name: "Sign in" }).waitFor();

    await requestSignIn(deviceA, emailA);
    expect(await deviceA.getByText(`We sent a one-tap sign-in link to ${emailA}.`).count()).toBe(1);
    await deviceA.getByRole("button", { name: "Use a different email" }).click();
    expect(await deviceA.getByRole("textbox", { name: "Email" }).inputValue()).toBe(emailA);
    // The link in the mail works all the same.
    await harness.followSignInLink(deviceA, emailA);
    await deviceA.getByText(emailA).waitFor();

    await deviceA.getByRole("textbox", { name: "Household name" }).fill("The Lees");
    await deviceA.getByRole("button", { name: "Create household", exact: true }).click();
    await householdBox(deviceA).getByText("The Lees").waitFor();

    const [row] = await harness.cloud.sql<{ id: string; invite_code: string }>(
      "select id, invite_code from households where name = 'The Lees'",
    );
    expect(row?.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    household = row as { id: string; invite_code: string };
    // Set once the first pull has found the household without a copy.
    await expect
      .poll(async () => (await stored(deviceA)).sharing)
      .toMatchObject({ active: true, householdId: household.id });
    await sidebar(deviceA).getByText("Live across all family devices").waitFor();

    // The code hides behind a link; the chip shows and hides it as well.
    const box = householdBox(deviceA);
    await box.getByRole("button", { name: "Show invite code" }).click();
    await box.getByText(`Invite: ${household.invite_code}`).waitFor();
    await box.getByRole("button", { name: "Synced" }).click();
    await box.getByRole("button", { name: "Show invite code" }).waitFor();

    // The first pull found no copy, so the device's own document became the household's.
    await expect
      .poll(async () => {
        const [copy] = await harness.cloud.sql<{ state: StoredDoc }>(
          "select state from household_state where household_id = $1",
          [household.id],
        );
        return copy?.state.members.map((m) => m.name);
      })
      .toEqual(["Ann"]);
  });

  it("device B signs in with the code from the mail and joins with the invite code pasted in lower case with spaces around", async () => {
    ({ page: deviceB } = await harness.app.open({
      storage: seeded({ members: [member("m-bo", "Bo")], sharing: { active: true } }),
    }));
    await requestSignIn(deviceB, emailB);
    await signInWithCode(harness, deviceB, emailB);
    await deviceB.getByText(emailB).waitFor();

    await deviceB.getByRole("tab", { name: "Join with code" }).click();
    // As pasted from an e-mail: in lower case, with spaces around.
    await deviceB.getByRole("textbox", { name: "Invite code" }).fill(`  ${household.invite_code.toLowerCase()}  `);
    await deviceB.getByRole("button", { name: "Join household", exact: true }).click();
    await householdBox(deviceB).getByText("The Lees").waitFor();

    // The household's copy replaces B's own; B's link to the household stays its own.
    await openMembers(deviceB);
    await deviceB.getByText("Ann", { exact: true }).waitFor();
    expect(await deviceB.getByText("Bo", { exact: true }).count()).toBe(0);
    expect((await stored(deviceB)).sharing).toMatchObject({ active: true, householdId: household.id });
  });

  it("an edit on one device shows on the other", async () => {
    // Let B's pulled copy go back to the cloud (600 ms after the pull) before A edits.
    await deviceB.waitForTimeout(1500);
    await openMembers(deviceA);
    await deviceA.getByRole("button", { name: "Add member" }).click();
    await deviceA.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Cy");
    await deviceA.getByRole("dialog").getByRole("button", { name: "Save" }).click();

    await deviceB.getByText("Cy", { exact: true }).waitFor();
    expect((await stored(deviceB)).members.map((m) => m.name)).toEqual(["Ann", "Cy"]);
  });

  it("the member dialog e-mails an invitation to the household", async () => {
    const invitee = newEmail("ann-invited");
    await deviceA.getByRole("button", { name: "Edit" }).first().click();
    const dialog = deviceA.getByRole("dialog", { name: "Edit Ann" });
    const email = dialog.getByRole("textbox", { name: "Email (optional)" });
    // The function's own reason for refusing shows under the field.
    await email.fill("ann at home");
    await dialog.getByRole("button", { name: "Send invite" }).click();
    await dialog.getByText("Enter one valid e-mail address.").waitFor();
    await email.fill(invitee);
    expect(await dialog.getByText("Enter one valid e-mail address.").count()).toBe(0);
    await dialog.getByRole("button", { name: "Send invite" }).click();
    await dialog.getByText(`Invite sent to ${invitee}.`).waitFor();
    expect(await dialog.getByRole("button", { name: "Sent!" }).count()).toBe(1);

    const mails = await harness.cloud.mails();
    const invitation = mails.find((mail) => mail.to === invitee);
    expect(invitation?.text).toContain(household.invite_code);

    // A changed address is a new invitation to send.
    await email.press("End");
    await email.pressSequentially("m");
    expect(await dialog.getByRole("button", { name: "Send invite" }).count()).toBe(1);
    expect(await dialog.getByText(/Invite sent to/).count()).toBe(0);
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });

  it("in a narrow window the top bar has the chip and the drawer shows the code to its creator alone", async () => {
    for (const [device, sees] of [
      [deviceA, `Invite: ${household.invite_code}`],
      [deviceB, "The household's creator invites new members."],
    ] as const) {
      await device.setViewportSize({ width: 400, height: 800 });
      await device.getByRole("banner").getByRole("button", { name: "Synced" }).waitFor();
      await device.getByRole("button", { name: "Toggle navigation" }).click();
      const drawerBox = device.getByRole("navigation", { name: "Sections" }).getByRole("region", { name: "Household" });
      await drawerBox.getByText(sees).waitFor();
      expect(await drawerBox.getByText("The Lees").count()).toBe(1);
      if (device === deviceB) expect(await device.getByText(household.invite_code).count()).toBe(0);
      await device.mouse.click(40, 400); // the veil
      await device.setViewportSize({ width: 1200, height: 800 });
    }
  });

  it("device B leaves (once the cloud allows it): local mode again, its document becomes its account's backup", async () => {
    const box = householdBox(deviceB);
    // A refused leave keeps the household, and its message, until the next attempt.
    await harness.cloud.sql("revoke delete on household_members from authenticated");
    try {
      await box.getByRole("button", { name: "Leave household" }).click();
      await box.getByRole("button", { name: "Yes, leave" }).click();
      const refusal = box.getByText(/^Could not leave household: /);
      await refusal.waitFor();
      await box.getByRole("button", { name: "Cancel" }).click();
      expect(await refusal.count()).toBe(0);
      await box.getByRole("button", { name: "Leave household" }).click();
      await refusal.waitFor();
      expect((await stored(deviceB)).sharing).toMatchObject({ active: true, householdId: household.id });
    } finally {
      await harness.cloud.sql("grant delete on household_members to authenticated");
    }

    await box.getByRole("button", { name: "Yes, leave" }).click();
    await sidebar(deviceB)
      .getByRole("button", { name: /Backed up/ })
      .waitFor();

    // Leaving for good ends the link to the household's copy too.
    expect((await stored(deviceB)).sharing).toEqual({ active: false });
    const memberships = await harness.cloud.sql(
      "select 1 from household_members m join auth.users u on u.id = m.user_id where u.email = $1",
      [emailB],
    );
    expect(memberships).toEqual([]);
    await expect.poll(() => backedUpMembers(emailB)).toEqual(["Ann", "Cy"]);
  });

  it("signing out of the household on device A shows the gate; Back returns to local mode", async () => {
    await householdBox(deviceA).getByRole("button", { name: "Sign out" }).click();
    await deviceA.getByRole("heading", { name: "Sign in" }).waitFor();
    await deviceA.getByRole("button", { name: "Back" }).click();
    await sidebar(deviceA)
      .getByRole("button", { name: /Saved on this device/ })
      .waitFor();
    // Only for now: the link stays, so that what is edited meanwhile reaches the household later.
    expect((await stored(deviceA)).sharing).toMatchObject({ active: false, link: { household: household.id } });
  });

  it("a pending invite is consumed after signing in by link, and joins the household", async () => {
    const email = newEmail("dee");
    const { page } = await harness.app.open();
    await sidebar(page)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Back up or join a family" });
    await dialog.getByRole("tab", { name: "Join a family" }).click();
    await dialog.getByRole("textbox", { name: "Invite code" }).fill(household.invite_code);
    await dialog.getByRole("textbox", { name: "Email" }).fill(email);
    await dialog.getByRole("button", { name: "Send sign-in link" }).click();
    await dialog.getByText("Open it on this device to join your family's household.").waitFor();

    await harness.followSignInLink(page, email);
    await householdBox(page).getByText("The Lees").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("kinloom_pending_invite"))).toBeNull();
    expect((await stored(page)).sharing).toMatchObject({ active: true, householdId: household.id });
  });
});

describe("the creator's controls", () => {
  const emailC = newEmail("cleo");
  const emailM = newEmail("mo");
  let creator: Page;
  let memberPage: Page;
  let home: { id: string; invite_code: string };

  /** A device in household mode, signed in at the gate with the code from the mail. */
  async function signedInAtGate(email: string, name: string): Promise<Page> {
    const { page } = await harness.app.open({
      storage: seeded({ members: [member(`m-${name}`, name)], sharing: { active: true } }),
    });
    await requestSignIn(page, email);
    await signInWithCode(harness, page, email);
    await page.getByText(email).waitFor();
    return page;
  }

  it("the create form says what a name may hold, and refuses a control character in words", async () => {
    creator = await signedInAtGate(emailC, "Cleo");
    const name = creator.getByRole("textbox", { name: "Household name" });
    await creator.getByText("Up to 100 characters.").waitFor();
    await name.fill("x".repeat(120));
    expect(await name.inputValue()).toHaveLength(100);
    await name.fill("The\tMoores");
    await creator.getByRole("button", { name: "Create household", exact: true }).click();
    await creator.getByText("A household name cannot contain tabs, line breaks or other control characters.").waitFor();
    expect(await harness.cloud.sql("select 1 from households where name like 'The%Moores'")).toEqual([]);

    await name.fill("The Moores");
    await creator.getByRole("button", { name: "Create household", exact: true }).click();
    await householdBox(creator).getByText("The Moores").waitFor();
    const [row] = await harness.cloud.sql<{ id: string; invite_code: string }>(
      "select id, invite_code from households where name = 'The Moores'",
    );
    home = row as { id: string; invite_code: string };
  });

  it("a member who did not create the household has no such controls", async () => {
    memberPage = await signedInAtGate(emailM, "Mo");
    await memberPage.getByRole("tab", { name: "Join with code" }).click();
    await memberPage.getByRole("textbox", { name: "Invite code" }).fill(home.invite_code);
    await memberPage.getByRole("button", { name: "Join household", exact: true }).click();
    await householdBox(memberPage).getByText("The Moores").waitFor();
    await householdBox(memberPage).getByRole("button", { name: "Leave household" }).waitFor();
    expect(await householdBox(memberPage).getByRole("button", { name: "Show members" }).count()).toBe(0);
    expect(await householdBox(memberPage).getByRole("button", { name: "New invite code" }).count()).toBe(0);
    // Nor the code: the creator invites.
    await householdBox(memberPage).getByText("The household's creator invites new members.").waitFor();
    expect(await householdBox(memberPage).getByRole("button", { name: "Show invite code" }).count()).toBe(0);
    // Members only see whether the calendar address for phones is on.
    const phones = householdBox(memberPage).getByRole("region", { name: "Calendar for phones" });
    await phones.getByText("Off.").waitFor();
    expect(await phones.getByRole("button").count()).toBe(0);
  });

  it("the creator sees the members and removes one, who then receives no more changes", async () => {
    // Both devices hold the household's copy before the removal.
    await openMembers(memberPage);
    await memberPage.getByText("Cleo", { exact: true }).waitFor();
    const box = householdBox(creator);
    await box.getByRole("button", { name: "Show members" }).click();
    const list = box.getByRole("list", { name: "Members" });
    await list.getByText(emailM).waitFor();
    expect(await list.getByText(`${emailC} (you)`).count()).toBe(1);
    expect(await list.getByRole("button", { name: `Remove ${emailC}` }).count()).toBe(0);

    await list.getByRole("button", { name: `Remove ${emailM}` }).click();
    await box
      .getByText(
        `Remove ${emailM}? They lose access at once, the invite code changes, and they cannot join again until you invite them.`,
      )
      .waitFor();
    await box.getByRole("button", { name: "Cancel" }).click();
    await list.getByRole("button", { name: `Remove ${emailM}` }).click();
    await box.getByRole("button", { name: "Yes, remove" }).click();
    await expect.poll(() => list.getByText(emailM).count()).toBe(0);
    expect(
      await harness.cloud.sql("select user_id from household_members where household_id = $1", [home.id]),
    ).toHaveLength(1);
    // The removal renewed the code: the removed member, who knew the old one, cannot use it.
    const [renewed] = await harness.cloud.sql<{ invite_code: string }>(
      "select invite_code from households where id = $1",
      [home.id],
    );
    expect(renewed?.invite_code).not.toBe(home.invite_code);

    // A change on the creator's device reaches the cloud but not the removed member.
    await openMembers(creator);
    await creator.getByRole("button", { name: "Add member" }).click();
    await creator.getByRole("dialog").getByRole("textbox", { name: "Name" }).fill("Zed");
    await creator.getByRole("dialog").getByRole("button", { name: "Save" }).click();
    await expect
      .poll(async () => {
        const [copy] = await harness.cloud.sql<{ state: StoredDoc }>(
          "select state from household_state where household_id = $1",
          [home.id],
        );
        return copy?.state.members.map((m) => m.name);
      })
      .toContain("Zed");
    await memberPage.waitForTimeout(1500);
    expect(await memberPage.getByText("Zed", { exact: true }).count()).toBe(0);
    expect((await stored(memberPage)).members.map((m) => m.name)).not.toContain("Zed");
  });

  it("the creator makes a new invite code; the old one opens nothing", async () => {
    const box = householdBox(creator);
    await box.getByRole("button", { name: "Hide members" }).click();
    await box.getByRole("button", { name: "New invite code" }).click();
    await box.getByText("Make a new invite code? The current one stops working; members stay.").waitFor();
    await box.getByRole("button", { name: "Yes, new code" }).click();
    const notice = box.getByText(/^New invite code: [A-HJ-NP-Z2-9]{6}$/);
    await notice.waitFor();
    const [row] = await harness.cloud.sql<{ invite_code: string }>("select invite_code from households where id = $1", [
      home.id,
    ]);
    expect(row?.invite_code).not.toBe(home.invite_code);
    expect(await notice.textContent()).toBe(`New invite code: ${row?.invite_code}`);
    await box.getByRole("button", { name: "Show invite code" }).click();
    await box.getByText(`Invite: ${row?.invite_code}`).waitFor();

    // Whoever holds the old code (the removed member passing it on, say) can no longer join with it.
    const email = newEmail("old-code");
    const { page } = await harness.app.open({ storage: seeded({ members: [], sharing: { active: true } }) });
    await requestSignIn(page, email);
    await signInWithCode(harness, page, email);
    await page.getByRole("tab", { name: "Join with code" }).click();
    await page.getByRole("textbox", { name: "Invite code" }).fill(home.invite_code);
    await page.getByRole("button", { name: "Join household", exact: true }).click();
    await page.getByText("No household found with that code.").waitFor();
  });

  it("the creator makes a calendar address for phones that answers without a login; a new one replaces it", async () => {
    const phones = householdBox(creator).getByRole("region", { name: "Calendar for phones" });
    await phones.getByRole("button", { name: "Create address" }).click();
    const field = phones.getByRole("textbox", { name: "Calendar address" });
    await field.waitFor();
    const address = await field.inputValue();
    expect(address).toMatch(/\/functions\/v1\/family-calendar\/[0-9a-f]{64}$/);
    expect(address.startsWith(harness.cloud.url)).toBe(true);
    await phones.getByText(/Some services refresh only every 12–24 hours/).waitFor();

    await creator.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await phones.getByRole("button", { name: "Copy" }).click();
    await phones.getByRole("button", { name: "Copied" }).waitFor();
    expect(await creator.evaluate(() => navigator.clipboard.readText())).toBe(address);

    // A phone asks with nothing but the address.
    const feed = await fetch(address);
    expect(feed.status).toBe(200);
    expect(feed.headers.get("content-type")).toBe("text/calendar; charset=utf-8");
    expect(await feed.text()).toContain("X-WR-CALNAME:The Moores (Kinloom)");

    await phones.getByRole("button", { name: "New address" }).click();
    await phones.getByRole("button", { name: "Yes, new address" }).click();
    await expect.poll(() => field.inputValue()).not.toBe(address);
    const renewed = await field.inputValue();
    expect((await fetch(address)).status).toBe(404);
    expect((await fetch(renewed)).status).toBe(200);

    await phones.getByRole("button", { name: "Turn off" }).click();
    await phones.getByRole("button", { name: "Yes, turn off" }).click();
    await phones.getByRole("button", { name: "Create address" }).waitFor();
    expect((await fetch(renewed)).status).toBe(404);
  });
});

describe("local mode with an account", () => {
  it("an account without a backup takes the device's document as its backup; its dialog then joins a household", async () => {
    const email = newEmail("eve");
    const { page } = await harness.app.open({ storage: seeded({ members: [member("m-eve", "Eve")] }) });
    await sidebar(page)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Back up or join a family" });
    await dialog.getByRole("textbox", { name: "Email" }).fill(email);
    await dialog.getByRole("button", { name: "Send sign-in link" }).click();
    await dialog.getByText("Open it on this device to finish backing up.").waitFor();
    // The dialog keeps its state while closed.
    await dialog.getByRole("button", { name: "Close" }).click();
    await sidebar(page)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    await dialog.getByRole("heading", { name: "Check your inbox" }).waitFor();
    await signInWithCode(harness, page, email);

    const account = page.getByRole("dialog", { name: "Your account" });
    await account.getByText(email).waitFor();
    await sidebar(page)
      .getByRole("button", { name: /Backed up/ })
      .waitFor();
    await expect.poll(() => backedUpMembers(email)).toEqual(["Eve"]);

    // Signed in, the same dialog joins a household with its code and closes.
    const join = account.getByRole("button", { name: "Join household" });
    const code = account.getByRole("textbox", { name: "Invite code" });
    await code.fill(household.invite_code.slice(0, 5));
    expect(await join.isDisabled()).toBe(true);
    await code.fill(household.invite_code);
    await join.click();
    await householdBox(page).getByText("The Lees").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    await expect.poll(async () => (await stored(page)).members.map((m) => m.name)).toEqual(["Ann", "Cy"]);
  });

  it("an account with a backup brings it into the device's document, whose own records stay", async () => {
    const email = newEmail("fay");
    const { page } = await harness.app.open({ storage: seeded({ members: [member("m-gus", "Gus")] }) });
    // The account, and its backup, as another device left them.
    const backup = { ...(await stored(page)), members: [member("m-fay", "Fay")] };
    await harness.cloud.sql(
      "with account as (insert into auth.users (email) values ($1) returning id) " +
        "insert into user_backups (user_id, state) select id, $2::jsonb from account",
      [email, JSON.stringify(backup)],
    );
    await sidebar(page)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Back up or join a family" });
    await dialog.getByRole("textbox", { name: "Email" }).fill(email);
    await dialog.getByRole("button", { name: "Send sign-in link" }).click();
    await signInWithCode(harness, page, email);

    await expect.poll(async () => (await stored(page)).members.map((m) => m.name)).toEqual(["Gus", "Fay"]);
    await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
    await openMembers(page);
    await page.getByText("Fay", { exact: true }).waitFor();
  });

  it("a pending invite whose household is gone is dropped, and the account dialog says why", async () => {
    const email = newEmail("hal");
    const { page } = await harness.app.open();
    await sidebar(page)
      .getByRole("button", { name: /Saved on this device/ })
      .click();
    const dialog = page.getByRole("dialog", { name: "Back up or join a family" });
    await dialog.getByRole("tab", { name: "Join a family" }).click();
    // Codes are made without 0 and 1, so no household has this one.
    await dialog.getByRole("textbox", { name: "Invite code" }).fill("ZZ0ZZ1");
    await dialog.getByRole("textbox", { name: "Email" }).fill(email);
    await dialog.getByRole("button", { name: "Send sign-in link" }).click();
    await signInWithCode(harness, page, email);

    const account = page.getByRole("dialog", { name: "Your account" });
    await account.getByText("No household found with that code.").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("kinloom_pending_invite"))).toBeNull();
    expect((await stored(page)).sharing).toEqual({ active: false });
  });
});
