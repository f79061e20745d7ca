import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FamilyState } from "../state/types";
import { type CloudClient, getCloudClient } from "./client";
import { CloudReadError, pullBackup, pullState, pushBackup, pushState, subscribeHouseholdState } from "./cloudStore";
import { FakeTables, labelled, labelOf } from "./testing";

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

describe("pulls", () => {
  it.each([
    ["a stored copy", { data: { state: doc } }, "shared"],
    ["no row", { data: null }, null],
    ["a row without a state", { data: { state: null } }, null],
  ])("yield %s", async (_, answer, label) => {
    tables.answer("household_state select", answer).answer("user_backups select", answer);
    const pulled = [await pullState("h1"), await pullBackup("u1")];
    expect(pulled.map((state) => (state ? labelOf(state) : null))).toEqual([label, label]);
    expect(tables.on("household_state", "select")[0]?.calls).toEqual([
      ["select", "state"],
      ["eq", "household_id", "h1"],
      ["maybeSingle"],
    ]);
    expect(tables.on("user_backups", "select")[0]?.calls).toContainEqual(["eq", "user_id", "u1"]);
  });

  it("throw on a failed read and warn, so that it is never taken for an empty copy", async () => {
    tables.answer("household_state select", { error: readError }).answer("user_backups select", { error: readError });
    await expect(pullState("h1")).rejects.toBeInstanceOf(CloudReadError);
    await expect(pullBackup("u1")).rejects.toBeInstanceOf(CloudReadError);
    expect(consoleWarn).toHaveBeenCalledWith("pullState failed", readError);
    expect(consoleWarn).toHaveBeenCalledWith("pullBackup failed", readError);
  });

  it("yield none without a connection", async () => {
    vi.mocked(getCloudClient).mockResolvedValue(null);
    await expect(pullState("h1")).resolves.toBeNull();
    await expect(pullBackup("u1")).resolves.toBeNull();
  });
});

describe("pushes", () => {
  it("upsert the whole document on the one-row key", async () => {
    await pushState("h1", doc, "u1");
    await pushBackup("u1", doc);
    expect(tables.on("household_state", "upsert")[0]?.calls[0]).toEqual([
      "upsert",
      { household_id: "h1", state: doc, updated_by: "u1" },
      { onConflict: "household_id" },
    ]);
    expect(tables.on("user_backups", "upsert")[0]?.calls[0]).toEqual([
      "upsert",
      { user_id: "u1", state: doc },
      { onConflict: "user_id" },
    ]);
  });

  it("complete normally when refused, with a warning", async () => {
    tables.answer("household_state upsert", { error: readError }).answer("user_backups upsert", { error: readError });
    await expect(pushState("h1", doc, "u1")).resolves.toBeUndefined();
    await expect(pushBackup("u1", doc)).resolves.toBeUndefined();
    expect(consoleWarn).toHaveBeenCalledWith("pushState failed", readError);
    expect(consoleWarn).toHaveBeenCalledWith("pushBackup failed", readError);
  });
});

type ChangeHandler = (change: { eventType: string; new: Record<string, unknown> }) => void;

/** The realtime part of the client: channels by topic, with their filter and handler. */
function fakeRealtime() {
  const channels: { topic: string; filter: unknown; handler: ChangeHandler; removed: boolean }[] = [];
  const client = {
    channel: (topic: string) => {
      const entry = { topic, filter: null as unknown, handler: (() => {}) as ChangeHandler, removed: false };
      channels.push(entry);
      const channel = {
        on: (_kind: string, filter: unknown, handler: ChangeHandler) => {
          entry.filter = filter;
          entry.handler = handler;
          return channel;
        },
        subscribe: () => channel,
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

describe("subscribeHouseholdState", () => {
  it("hands on each new copy, and null for a change that arrived without it", async () => {
    const { client, channels } = fakeRealtime();
    vi.mocked(getCloudClient).mockResolvedValue(client as unknown as CloudClient);
    const received: (FamilyState | null)[] = [];
    const end = subscribeHouseholdState("h1", (state) => received.push(state));
    await vi.waitFor(() => expect(channels).toHaveLength(1));

    const [channel] = channels;
    expect(channel?.topic).toBe("household_state:h1");
    expect(channel?.filter).toEqual({
      event: "*",
      schema: "public",
      table: "household_state",
      filter: "household_id=eq.h1",
    });
    channel?.handler({ eventType: "UPDATE", new: { household_id: "h1", state: doc } });
    channel?.handler({ eventType: "UPDATE", new: { household_id: "h1", updated_by: "u2" } });
    channel?.handler({ eventType: "DELETE", new: {} });
    expect(received).toEqual([doc, null]);

    end();
    expect(channel?.removed).toBe(true);
    channel?.handler({ eventType: "UPDATE", new: { household_id: "h1", state: doc } });
    expect(received).toHaveLength(2);
  });

  it("opens nothing when ended before the connection is ready", async () => {
    const { client, channels } = fakeRealtime();
    vi.mocked(getCloudClient).mockResolvedValue(client as unknown as CloudClient);
    subscribeHouseholdState("h1", () => {})();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(channels).toHaveLength(0);
  });
});
