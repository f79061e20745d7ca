import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type CloudClient, getCloudClient } from "./client";
import {
  createHousehold,
  findMyHousehold,
  HouseholdLookupFailed,
  householdNameProblem,
  joinHousehold,
  leaveHousehold,
  listMembers,
  PENDING_INVITE_KEY,
  removeMember,
  renewInviteCode,
  savePendingInvite,
  sendMemberInvite,
} from "./households";
import { FakeTables } from "./testing/fakeTables";

vi.mock("./client", () => ({ getCloudClient: vi.fn() }));

// The row as anyone reads it: the invite code is not among its columns, and only the creator (u1) gets it.
const smiths = { id: "h1", name: "Smiths", created_by: "u1" };
const household = { id: "h1", name: "Smiths", invite_code: "ABC123", created_by: "u1" };
const COLUMNS = "id,name,created_by";
const setCode = (code: string) => tables.rpcAnswers.set("household_invite_code", { data: code, error: null });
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
  setCode("ABC123");
  vi.mocked(getCloudClient).mockResolvedValue(tables as unknown as CloudClient);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  consoleWarn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("householdNameProblem", () => {
  it.each([
    ["an ordinary name", "The Smiths", null],
    ["an empty name", "", null],
    ["100 characters", "a".repeat(100), null],
    ["100 emoji, 200 UTF-16 units", "🏡".repeat(100), null],
    ["101 characters", "a".repeat(101), "A household name can have at most 100 characters."],
    [
      "a line break",
      "Smiths\nBcc: x",
      "A household name cannot contain tabs, line breaks or other control characters.",
    ],
    ["a tab", "Smi\tths", "A household name cannot contain tabs, line breaks or other control characters."],
    [
      "a terminal escape",
      "\u001b[2J",
      "A household name cannot contain tabs, line breaks or other control characters.",
    ],
    ["a C1 control", "Smi\u0085ths", "A household name cannot contain tabs, line breaks or other control characters."],
  ])("judges %s", (_, name, problem) => {
    expect(householdNameProblem(name)).toBe(problem);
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
  it("inserts the household by name, makes the creator a parent and sends the welcome with the cloud's code", async () => {
    tables.answer("households insert", { data: smiths });
    await expect(createHousehold("Smiths", "u1")).resolves.toEqual(household);

    const [insert] = tables.on("households", "insert");
    expect(insert?.calls).toEqual([["insert", { name: "Smiths" }], ["select", COLUMNS], ["single"]]);
    expect(tables.rpcCalls).toEqual([{ name: "household_invite_code", args: { household: "h1" } }]);
    expect(tables.on("household_members", "insert")[0]?.calls[0]).toEqual([
      "insert",
      { household_id: "h1", user_id: "u1", role: "parent" },
    ]);
    expect(tables.invocations).toEqual([
      { name: "send-household-welcome", body: { householdName: "Smiths", inviteCode: "ABC123" } },
    ]);
  });

  it("refuses a name the cloud would refuse, in words, before asking the cloud", async () => {
    await expect(createHousehold("a".repeat(101), "u1")).rejects.toThrow(
      /^A household name can have at most 100 characters\.$/,
    );
    expect(tables.queries).toHaveLength(0);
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
  it("looks the code up trimmed and upper-cased, reads the household it opens and upserts the membership", async () => {
    tables
      .answer("join_requests insert", { data: { household_id: "h1" } })
      .answer("households select", { data: smiths });
    // The code is the creator's to read: the joiner gets none, and does not ask for it.
    await expect(joinHousehold("  abc123 ", "u2")).resolves.toEqual({ ...household, invite_code: null });
    expect(tables.rpcCalls).toEqual([]);

    expect(tables.on("join_requests", "insert")[0]?.calls).toEqual([
      ["insert", { invite_code: "ABC123" }],
      ["select", "household_id"],
      ["single"],
    ]);
    expect(tables.on("households", "select")[0]?.calls).toEqual([
      ["select", COLUMNS],
      ["eq", "id", "h1"],
      ["maybeSingle"],
    ]);
    const [upsert] = tables.on("household_members", "upsert");
    expect(upsert?.calls[0]).toEqual([
      "upsert",
      { household_id: "h1", user_id: "u2", role: "parent" },
      { onConflict: "household_id,user_id" },
    ]);
  });

  it.each([
    ["a code that opens no household", { data: { household_id: null } }, { data: smiths }],
    ["a household gone before it was read", { data: { household_id: "h1" } }, { data: null }],
  ])("reports %s and changes nothing", async (_, lookup, read) => {
    tables.answer("join_requests insert", lookup).answer("households select", read);
    await expect(joinHousehold("ZZZ999", "u2")).rejects.toThrow(/^No household found with that code\.$/);
    expect(tables.on("household_members", "upsert")).toHaveLength(0);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it("shows the cloud's refusal of a look-up, such as too many wrong codes, as a failed lookup", async () => {
    const tooMany = { message: "Too many wrong invite codes. Try again in an hour.", code: "P0001" };
    tables.answer("join_requests insert", { error: tooMany });
    await expect(joinHousehold("ZZZ999", "u2")).rejects.toThrow(
      "Lookup failed: Too many wrong invite codes. Try again in an hour. — (code P0001)",
    );
    expect(consoleError).toHaveBeenCalledWith("joinHousehold > select households:", tooMany);
    expect(tables.on("households", "select")).toHaveLength(0);
  });

  it.each([
    ["households select", "Lookup failed", "joinHousehold > select households:"],
    ["household_members upsert", "Insert household_members failed", "joinHousehold > insert household_members:"],
  ])("fails when the %s fails", async (failing, prefix, consoleText) => {
    tables
      .answer("join_requests insert", { data: { household_id: "h1" } })
      .answer("households select", { data: smiths })
      .answer(failing, { error: rlsError });
    await expect(joinHousehold("ABC123", "u2")).rejects.toThrow(`${prefix}: ${rlsError.message} — (code 42501)`);
    expect(consoleError).toHaveBeenCalledWith(consoleText, rlsError);
  });
});

describe("household control", () => {
  it("lists the members by address", async () => {
    tables.answer("household_members select", {
      data: [
        { user_id: "u2", email: "zoe@example.com" },
        { user_id: "u1", email: "ann@example.com" },
      ],
    });
    await expect(listMembers("h1")).resolves.toEqual([
      { userId: "u1", email: "ann@example.com" },
      { userId: "u2", email: "zoe@example.com" },
    ]);
    expect(tables.on("household_members", "select")[0]?.calls).toEqual([
      ["select", "user_id,email"],
      ["eq", "household_id", "h1"],
    ]);
  });

  it("removes one member and yields the code the cloud renewed, and says so when the cloud removed nobody", async () => {
    tables
      .answer("household_members delete", { data: [{ user_id: "u2" }] })
      .answer("households select", { data: smiths });
    setCode("XYZ789");
    await expect(removeMember("h1", "u2")).resolves.toEqual({ ...household, invite_code: "XYZ789" });
    expect(tables.on("household_members", "delete")[0]?.calls).toEqual([
      ["delete"],
      ["eq", "household_id", "h1"],
      ["eq", "user_id", "u2"],
      ["select", "user_id"],
    ]);
    tables.answer("household_members delete", { data: [] });
    await expect(removeMember("h1", "u2")).rejects.toThrow("Only the household's creator can remove members.");
  });

  it("asks for a new code and yields the household with the code the cloud made", async () => {
    tables.answer("households update", { data: smiths });
    setCode("XYZ789");
    await expect(renewInviteCode(household)).resolves.toEqual({ ...household, invite_code: "XYZ789" });
    expect(tables.on("households", "update")[0]?.calls).toEqual([
      ["update", { invite_code: "ABC123" }],
      ["eq", "id", "h1"],
      ["select", COLUMNS],
      ["maybeSingle"],
    ]);
    tables.answer("households update", { data: null });
    await expect(renewInviteCode(household)).rejects.toThrow(
      "Only the household's creator can make a new invite code.",
    );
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
    expect(tables.on("households", "select")[0]?.calls).toEqual([["select", COLUMNS], ["eq", "id", "h1"], ["single"]]);
    // A member who did not create it reads it without the code.
    await expect(findMyHousehold("u2")).resolves.toEqual({ ...household, invite_code: null });
    expect(tables.rpcCalls).toHaveLength(1);
  });

  it.each([
    ["no membership", { data: [] }, { data: smiths }],
    ["a missing households row", { data: [{ household_id: "h1" }] }, { error: { code: "PGRST116" } }],
  ])("yields none for %s", async (_, memberships, households) => {
    tables.answer("household_members select", memberships).answer("households select", households);
    await expect(findMyHousehold("u1")).resolves.toBeNull();
  });

  const unreachable = { message: "TypeError: Failed to fetch", details: null, hint: null, code: "" };
  it.each([
    ["a failed membership read", { error: rlsError }, { data: smiths }],
    ["a membership read without the network", { error: unreachable }, { data: smiths }],
    ["a household read without the network", { data: [{ household_id: "h1" }] }, { error: unreachable }],
    ["a refused token", { error: { message: "JWT expired", code: "PGRST301" } }, { data: smiths }],
  ])("reports %s as a failure, not as no household", async (_, memberships, households) => {
    tables.answer("household_members select", memberships).answer("households select", households);
    await expect(findMyHousehold("u1")).rejects.toBeInstanceOf(HouseholdLookupFailed);
  });

  it("passes on a client that could not be loaded", async () => {
    vi.mocked(getCloudClient).mockRejectedValue(new Error("chunk failed"));
    await expect(findMyHousehold("u1")).rejects.toThrow("chunk failed");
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
