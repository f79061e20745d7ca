import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CloudClient, getCloudClient } from "./client";
import {
  createHousehold,
  findMyHousehold,
  INVITE_CODE_ALPHABET,
  joinHousehold,
  leaveHousehold,
  newInviteCode,
  PENDING_INVITE_KEY,
  savePendingInvite,
  sendMemberInvite,
} from "./households";
import { FakeTables } from "./testing";

vi.mock("./client", () => ({ getCloudClient: vi.fn() }));

const smiths = { id: "h1", name: "Smiths", invite_code: "ABC123", created_at: "2026-12-15T00:00:00Z" };
const household = { id: "h1", name: "Smiths", invite_code: "ABC123" };
const rlsError = {
  message: 'new row violates row-level security policy for table "household_members"',
  details: null,
  hint: null,
  code: "42501",
};

let tables: FakeTables;
let consoleError: ReturnType<typeof vi.spyOn>;
let consoleWarn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  tables = new FakeTables();
  vi.mocked(getCloudClient).mockResolvedValue(tables as unknown as CloudClient);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  consoleWarn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("newInviteCode", () => {
  it.each([
    ["the lowest draw", () => 0, "AAAAAA"],
    ["the highest draw", () => 0.999999, "999999"],
    ["the middle of the alphabet", () => 0.5, "SSSSSS"],
  ])("maps %s onto the alphabet", (_, random, code) => {
    expect(newInviteCode(random)).toBe(code);
  });

  it("draws six characters from 32, never 0, 1, I or O", () => {
    expect(INVITE_CODE_ALPHABET).toHaveLength(32);
    for (let i = 0; i < 2000; i++) expect(newInviteCode()).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
  });
});

describe("without a cloud connection", () => {
  beforeEach(() => {
    vi.mocked(getCloudClient).mockResolvedValue(null);
  });

  it("create, join and member invite fail with the not-configured text", async () => {
    await expect(createHousehold("Smiths", "u1")).rejects.toThrow("Supabase not configured");
    await expect(joinHousehold("ABC123", "u1")).rejects.toThrow("Supabase not configured");
    const invite = { toEmail: "a@b.c", memberName: "Sam", householdName: "Smiths", inviteCode: "ABC123" };
    await expect(sendMemberInvite(invite)).rejects.toThrow("Supabase not configured");
  });

  it("leave completes and find yields none, without a word on the console", async () => {
    await expect(leaveHousehold("h1", "u1")).resolves.toBeUndefined();
    await expect(findMyHousehold("u1")).resolves.toBeNull();
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe("createHousehold", () => {
  it("inserts the household with a fresh code, makes the creator a parent and sends the welcome", async () => {
    tables.answer("households insert", { data: smiths });
    await expect(createHousehold("Smiths", "u1")).resolves.toEqual(household);

    const [insert] = tables.on("households", "insert");
    const row = insert?.calls[0]?.[1] as { name: string; invite_code: string };
    expect(row.name).toBe("Smiths");
    expect(row.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(insert?.calls.map(([name]) => name)).toEqual(["insert", "select", "single"]);
    expect(tables.on("household_members", "insert")[0]?.calls[0]).toEqual([
      "insert",
      { household_id: "h1", user_id: "u1", role: "parent" },
    ]);
    expect(tables.invocations).toEqual([
      { name: "send-household-welcome", body: { householdName: "Smiths", inviteCode: row.invite_code } },
    ]);
  });

  it("fails with the composed text and the schema tail when the households insert is refused", async () => {
    const taken = {
      message: 'duplicate key value violates unique constraint "households_invite_code_key"',
      details: "Key (invite_code)=(ABC123) already exists.",
      hint: null,
      code: "23505",
    };
    tables.answer("households insert", { error: taken });
    await expect(createHousehold("Smiths", "u1")).rejects.toThrow(
      'Insert households failed: duplicate key value violates unique constraint "households_invite_code_key" — ' +
        "Key (invite_code)=(ABC123) already exists. — (code 23505)" +
        '. If the message mentions "invite_code" or "row-level security", run supabase/schema-v2.sql in the Supabase SQL Editor.',
    );
    expect(consoleError).toHaveBeenCalledWith("createHousehold > insert households:", taken);
    expect(tables.on("household_members", "insert")).toHaveLength(0);
  });

  it("fails when the creator's membership cannot be inserted", async () => {
    tables.answer("households insert", { data: smiths }).answer("household_members insert", { error: rlsError });
    await expect(createHousehold("Smiths", "u1")).rejects.toThrow(
      `Insert household_members failed: ${rlsError.message} — (code 42501)`,
    );
    expect(consoleError).toHaveBeenCalledWith("createHousehold > insert household_members:", rlsError);
    expect(tables.invocations).toHaveLength(0);
  });

  it.each([
    ["answers with an error", () => Promise.resolve({ data: null, error: { message: "mail down" } }), "mail down"],
    ["throws", () => Promise.reject("offline"), "offline"],
  ])("still yields the household when the welcome e-mail %s", async (_, invokeAnswer, logged) => {
    tables.answer("households insert", { data: smiths });
    tables.invokeAnswer = invokeAnswer;
    await expect(createHousehold("Smiths", "u1")).resolves.toEqual(household);
    await vi.waitFor(() => expect(consoleWarn).toHaveBeenCalledWith("Welcome email skipped:", logged));
  });
});

describe("joinHousehold", () => {
  it("looks the code up trimmed and upper-cased, presenting it on both requests, and upserts the membership", async () => {
    tables.answer("households select", { data: smiths });
    await expect(joinHousehold("  abc123 ", "u2")).resolves.toEqual(household);

    const [lookup] = tables.on("households", "select");
    expect(lookup?.calls).toContainEqual(["eq", "invite_code", "ABC123"]);
    expect(lookup?.calls).toContainEqual(["maybeSingle"]);
    expect(lookup?.headers).toEqual({ "x-invite-code": "ABC123" });
    const [upsert] = tables.on("household_members", "upsert");
    expect(upsert?.calls[0]).toEqual([
      "upsert",
      { household_id: "h1", user_id: "u2", role: "parent" },
      { onConflict: "household_id,user_id" },
    ]);
    expect(upsert?.headers).toEqual({ "x-invite-code": "ABC123" });
  });

  it("reports a code that matches no household and changes nothing", async () => {
    await expect(joinHousehold("ZZZ999", "u2")).rejects.toThrow(/^No household found with that code\.$/);
    expect(tables.on("household_members", "upsert")).toHaveLength(0);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    ["households select", "Lookup failed", "joinHousehold > select households:"],
    ["household_members upsert", "Insert household_members failed", "joinHousehold > insert household_members:"],
  ])("fails when the %s fails", async (failing, prefix, consoleText) => {
    tables.answer("households select", { data: smiths }).answer(failing, { error: rlsError });
    await expect(joinHousehold("ABC123", "u2")).rejects.toThrow(`${prefix}: ${rlsError.message} — (code 42501)`);
    expect(consoleError).toHaveBeenCalledWith(consoleText, rlsError);
  });
});

describe("leaveHousehold", () => {
  it("deletes only this user's membership", async () => {
    await leaveHousehold("h1", "u1");
    expect(tables.on("household_members", "delete")[0]?.calls).toEqual([
      ["delete"],
      ["eq", "household_id", "h1"],
      ["eq", "user_id", "u1"],
    ]);
  });

  it("fails with the composed text", async () => {
    tables.answer("household_members delete", { error: { message: "permission denied", code: "42501" } });
    await expect(leaveHousehold("h1", "u1")).rejects.toThrow(
      "Could not leave household: permission denied — (code 42501)",
    );
    expect(consoleError).toHaveBeenCalledWith("leaveHousehold failed:", expect.objectContaining({ code: "42501" }));
  });
});

describe("findMyHousehold", () => {
  it("reads the first membership, then that household as exactly one row", async () => {
    tables
      .answer("household_members select", { data: [{ household_id: "h1" }] })
      .answer("households select", { data: smiths });
    await expect(findMyHousehold("u1")).resolves.toEqual(household);
    expect(tables.on("household_members", "select")[0]?.calls).toEqual([
      ["select", "household_id"],
      ["eq", "user_id", "u1"],
      ["limit", 1],
    ]);
    expect(tables.on("households", "select")[0]?.calls).toEqual([["select", "*"], ["eq", "id", "h1"], ["single"]]);
  });

  it.each([
    ["no membership", { data: [] }, { data: smiths }],
    ["a failed membership read", { error: rlsError }, { data: smiths }],
    ["a missing households row", { data: [{ household_id: "h1" }] }, { error: { code: "PGRST116" } }],
  ])("yields none for %s", async (_, memberships, households) => {
    tables.answer("household_members select", memberships).answer("households select", households);
    await expect(findMyHousehold("u1")).resolves.toBeNull();
  });
});

describe("sendMemberInvite", () => {
  const invite = { toEmail: "sam@example.com", memberName: "Sam", householdName: "Smiths", inviteCode: "ABC123" };

  it("invokes the function with the body", async () => {
    await sendMemberInvite(invite);
    expect(tables.invocations).toEqual([{ name: "send-member-invite", body: invite }]);
  });

  it.each([
    [
      "the function's own JSON message",
      {
        message: "Edge Function returned a non-2xx status code",
        context: new Response(JSON.stringify({ error: "That person is already a member" }), { status: 400 }),
      },
      "That person is already a member",
    ],
    [
      "the client's message when the answer is not JSON",
      { message: "Edge Function returned a non-2xx status code", context: new Response("oops", { status: 500 }) },
      "Edge Function returned a non-2xx status code",
    ],
    ["the fallback when there is no message", { message: "" }, "Could not send the invite."],
  ])("fails with %s", async (_, error, message) => {
    tables.invokeAnswer = () => Promise.resolve({ data: null, error });
    await expect(sendMemberInvite(invite)).rejects.toThrow(new Error(message));
  });
});

describe("savePendingInvite", () => {
  it("stores the code trimmed and upper-cased, replacing an earlier one", () => {
    const stored = new Map<string, string>([[PENDING_INVITE_KEY, "OLD111"]]);
    savePendingInvite("  abc123 ", { setItem: (key, value) => stored.set(key, value) });
    expect(stored.get(PENDING_INVITE_KEY)).toBe("ABC123");
  });
});
