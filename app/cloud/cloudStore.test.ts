import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type ChangeRow, subscribeChangeRows } from "./changes/changeCloud";
import { type CloudClient, getCloudClient } from "./client";
import { CloudReadError, CloudWriteError, cloudStore } from "./cloudStore";
import { FakeTables, labelled, labelOf } from "./testing/fakeTables";

vi.mock("./client", () => ({ getCloudClient: vi.fn() }));

const doc = labelled("shared");
const readError = { message: "permission denied for table household_state", details: null, hint: null, code: "42501" };

let tables: FakeTables;
let consoleWarn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  tables = new FakeTables();
  vi.mocked(getCloudClient).mockResolvedValue(tables as unknown as CloudClient);
  consoleWarn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

const household = cloudStore.household("h1", "u1");
const backup = cloudStore.backup("u1");

describe("pulls", () => {
  it.each([
    ["a stored copy", { data: { state: doc, version: 4 } }, "shared"],
    ["no row", { data: null }, null],
    ["a row without a state", { data: { state: null, version: 1 } }, null],
  ])("yield %s", async (_, answer, label) => {
    tables.answer("household_state select", answer).answer("user_backups select", answer);
    const pulled = [await household.pull(), await backup.pull()];
    expect(pulled.map((copy) => (copy ? [labelOf(copy.state), copy.version] : null))).toEqual(
      label
        ? [
            [label, 4],
            [label, 4],
          ]
        : [null, null],
    );
    expect(tables.on("household_state", "select")[0]?.calls).toEqual([
      ["select", "state, version"],
      ["eq", "household_id", "h1"],
      ["maybeSingle"],
    ]);
    expect(tables.on("user_backups", "select")[0]?.calls).toContainEqual(["eq", "user_id", "u1"]);
  });

  it("throw on a failed read and warn, so that it is never taken for an empty copy", async () => {
    tables.answer("household_state select", { error: readError }).answer("user_backups select", { error: readError });
    await expect(household.pull()).rejects.toBeInstanceOf(CloudReadError);
    await expect(backup.pull()).rejects.toBeInstanceOf(CloudReadError);
    expect(consoleWarn).toHaveBeenCalledWith("pullState failed", readError);
    expect(consoleWarn).toHaveBeenCalledWith("pullBackup failed", readError);
  });

  it("yield none without a connection", async () => {
    vi.mocked(getCloudClient).mockResolvedValue(null);
    await expect(household.pull()).resolves.toBeNull();
    await expect(backup.pull()).resolves.toBeNull();
  });
});

describe("pushes", () => {
  it("write onto the version they were merged with, or insert the first copy", async () => {
    tables.answer("household_state update", { data: [{ version: 5 }] });
    tables.answer("user_backups insert", { data: [{ version: 1 }] });
    await expect(household.push(doc, 4)).resolves.toEqual({ written: 5 });
    await expect(backup.push(doc, null)).resolves.toEqual({ written: 1 });
    expect(tables.on("household_state", "update")[0]?.calls).toEqual([
      ["update", { updated_by: "u1", state: doc }],
      ["eq", "household_id", "h1"],
      ["eq", "version", 4],
      ["select", "version"],
    ]);
    expect(tables.on("user_backups", "insert")[0]?.calls).toEqual([
      ["insert", { user_id: "u1", state: doc }],
      ["select", "version"],
    ]);
  });

  it.each([
    ["a write onto an older version, which changes no row", "update", { data: [] }, 4],
    [
      "a first copy that another device made meanwhile",
      "insert",
      { error: { message: "duplicate", code: "23505" } },
      null,
    ],
  ] as const)("report a conflict for %s", async (_, operation, answer, onto) => {
    tables.answer(`household_state ${operation}`, answer);
    await expect(household.push(doc, onto)).resolves.toBe("conflict");
  });

  it("throw when refused, with a warning, so that the synchroniser tries again", async () => {
    tables.answer("household_state update", { error: readError }).answer("user_backups update", { error: readError });
    await expect(household.push(doc, 1)).rejects.toBeInstanceOf(CloudWriteError);
    await expect(backup.push(doc, 1)).rejects.toBeInstanceOf(CloudWriteError);
    expect(consoleWarn).toHaveBeenCalledWith("pushState failed", expect.anything());
    expect(consoleWarn).toHaveBeenCalledWith("pushBackup failed", expect.anything());
  });
});

type ChangeHandler = (change: { eventType: string; new: Record<string, unknown> }) => void;

/** The realtime part of the client: channels by topic, with their filter and handler. */
function fakeRealtime() {
  const channels: {
    topic: string;
    filter: unknown;
    handler: ChangeHandler;
    onStatus: (status: string) => void;
    removed: boolean;
  }[] = [];
  const client = {
    channel: (topic: string) => {
      const entry = {
        topic,
        filter: null as unknown,
        handler: (() => {}) as ChangeHandler,
        onStatus: (_status: string) => {},
        removed: false,
      };
      channels.push(entry);
      const channel = {
        on: (_kind: string, filter: unknown, handler: ChangeHandler) => {
          entry.filter = filter;
          entry.handler = handler;
          return channel;
        },
        subscribe: (onStatus: (status: string) => void) => {
          entry.onStatus = onStatus;
          return channel;
        },
        entry,
      };
      return channel;
    },
    removeChannel: async (channel: { entry: { removed: boolean } }) => {
      channel.entry.removed = true;
      return "ok";
    },
  };
  return { client, channels };
}

describe("following a household's change rows", () => {
  it("hands on each row, asks for rows again on each (re)join and for a row that came without its changes", async () => {
    const { client, channels } = fakeRealtime();
    const received: ChangeRow[] = [];
    let joins = 0;
    const end = subscribeChangeRows(async () => client as unknown as CloudClient, "h1", {
      onRow: (row) => received.push(row),
      onJoined: () => joins++,
    });
    await vi.waitFor(() => expect(channels).toHaveLength(1));

    const [channel] = channels;
    expect(channel?.topic).toMatch(/^household_changes:h1:/);
    expect(channel?.filter).toEqual({
      event: "INSERT",
      schema: "public",
      table: "household_changes",
      filter: "household_id=eq.h1",
    });
    channel?.onStatus("SUBSCRIBED");
    channel?.onStatus("CHANNEL_ERROR");
    channel?.onStatus("SUBSCRIBED");
    expect(joins).toBe(2);
    const row = {
      version: 2,
      batch: "b",
      device: "d",
      changes: [{ path: ["goals", "g1", "title"], value: "x" }],
      whole: false,
    };
    channel?.handler({ eventType: "INSERT", new: { household_id: "h1", ...row } });
    // Cut as a record over the realtime limit is: fetched instead.
    channel?.handler({ eventType: "INSERT", new: { household_id: "h1", version: 3, whole: false } });
    expect(received).toEqual([row]);
    expect(joins).toBe(3);

    end();
    expect(channel?.removed).toBe(true);
    channel?.handler({ eventType: "INSERT", new: { household_id: "h1", ...row, version: 4 } });
    expect(received).toHaveLength(1);
  });

  it("opens nothing when ended before the connection is ready", async () => {
    const { client, channels } = fakeRealtime();
    subscribeChangeRows(async () => client as unknown as CloudClient, "h1", { onRow: () => {}, onJoined: () => {} })();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(channels).toHaveLength(0);
  });
});
