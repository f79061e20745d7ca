// @vitest-environment happy-dom
import { h, render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentHolder, type DocumentHolder, useDocument } from "../state/holder";
import type { BackupSyncView } from "./backupSync";
import { type CloudClient, getCloudClient } from "./client";
import type { HouseholdSyncView } from "./householdSync";
import { memorySlot, syncBaseStore } from "./syncBase";
import { type CloudSyncs, startCloudSyncs, useSyncerView } from "./syncs";
import { FakeTables, labelled, labelOf } from "./testing/fakeTables";

vi.mock("./client", () => ({ getCloudClient: vi.fn() }));

const smiths = { id: "h1", name: "Smiths", invite_code: null, created_by: null };

/** The table fake with a signed-in session and a realtime part that opens channels and delivers nothing. */
function signedInClient(tables: FakeTables, userId: string) {
  const channel = { on: () => channel, subscribe: () => channel };
  return Object.assign(tables, {
    auth: {
      getUser: async () => ({ data: { user: { id: userId, email: "ann@example.com" } }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => {} } } }),
    },
    channel: () => channel,
    removeChannel: async () => "ok",
  });
}

interface Seen {
  household?: HouseholdSyncView;
  backup?: BackupSyncView;
}

const running: CloudSyncs[] = [];

function mount(holder: DocumentHolder): Seen {
  const seen: Seen = {};
  const syncs = startCloudSyncs(holder, syncBaseStore(memorySlot()));
  running.push(syncs);
  function Probe() {
    useDocument(holder);
    seen.household = useSyncerView(syncs.household);
    seen.backup = useSyncerView(syncs.backup);
    return null;
  }
  render(h(Probe, {}), document.body);
  return seen;
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  render(null, document.body);
  for (const syncs of running.splice(0)) syncs.dispose();
  vi.restoreAllMocks();
});

describe("the synchronisers' hooks", () => {
  it("stop loading at once and report no user without cloud settings", async () => {
    vi.mocked(getCloudClient).mockResolvedValue(null);
    const seen = mount(createDocumentHolder({ load: () => labelled("local"), save: () => {} }));
    await settle();
    expect(seen.household).toMatchObject({ status: "signed-out", user: null, loading: false, household: null });
    expect(seen.backup).toEqual({ user: null, loading: false, status: "signed-out" });
  });

  it("link the signed-in user's household in household mode and take its copy", async () => {
    const tables = new FakeTables()
      .answer("household_members select", { data: [{ household_id: "h1" }] })
      .answer("households select", { data: smiths })
      .answer("household_state select", {
        data: { state: labelled("from the household", { active: false }), version: 3 },
      });
    vi.mocked(getCloudClient).mockResolvedValue(signedInClient(tables, "u1") as unknown as CloudClient);
    const holder = createDocumentHolder({ load: () => labelled("local"), save: () => {} });
    const seen = mount(holder);
    await vi.waitFor(() =>
      expect(seen.household).toMatchObject({ status: "ready", household: smiths, user: { id: "u1" } }),
    );
    expect(labelOf(holder.current)).toBe("from the household");
    expect(holder.current.sharing).toMatchObject({
      active: true,
      householdId: "h1",
      link: { household: "h1", version: 3 },
    });
    // The backup stays idle in household mode.
    expect(seen.backup?.status).toBe("signed-out");
    expect(tables.on("user_backups", "select")).toHaveLength(0);
  });

  it("make the local document the backup of a signed-in account in local mode", async () => {
    const tables = new FakeTables().answer("user_backups insert", { data: [{ version: 1 }] });
    vi.mocked(getCloudClient).mockResolvedValue(signedInClient(tables, "u1") as unknown as CloudClient);
    const seen = mount(createDocumentHolder({ load: () => labelled("local", { active: false }), save: () => {} }));
    await vi.waitFor(() =>
      expect(seen.backup).toEqual({ user: { id: "u1", email: "ann@example.com" }, loading: false, status: "synced" }),
    );
    expect(tables.on("user_backups", "insert")[0]?.calls[0]?.[1]).toMatchObject({ user_id: "u1" });
    expect(seen.household?.household).toBeNull();
  });
});
