import type { RealtimeClientOptions } from "@supabase/realtime-js";
import { createClient } from "@supabase/supabase-js";
import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../state/testing";
import { sessionStorageKey, storedSessionUser } from "./keptSession";

const URL = "https://abcdefgh.supabase.co";

describe("the session kept on this device", () => {
  it("is kept where supabase-js keeps it by default, so sessions stored before stay signed in", () => {
    // Node 20 has no WebSocket; the realtime client is never connected here.
    const transport = class {} as unknown as RealtimeClientOptions["transport"];
    const client = createClient(URL, "public-key", { auth: { persistSession: false }, realtime: { transport } });
    expect(sessionStorageKey(URL)).toBe((client.auth as unknown as { storageKey: string }).storageKey);
  });

  it.each([
    [
      "a session",
      { access_token: "t", user: { id: "u1", email: "ann@example.com" } },
      { id: "u1", email: "ann@example.com" },
    ],
    ["a session without an e-mail", { user: { id: "u1", email: "" } }, { id: "u1" }],
    ["no session", null, null],
    ["a session without a user", { access_token: "t" }, null],
    ["text that is not JSON", "{not json", null],
  ])("reads the account of %s without the network", (_, stored, user) => {
    const text = typeof stored === "string" ? stored : JSON.stringify(stored);
    const storage = new MemoryStorage(stored === null ? {} : { [sessionStorageKey(URL)]: text });
    expect(storedSessionUser(URL, storage)).toEqual(user);
  });

  it("is none without cloud settings", () => {
    expect(storedSessionUser("", new MemoryStorage())).toBeNull();
  });
});
