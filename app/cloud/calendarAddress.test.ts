import { describe, expect, it } from "vitest";
import { calendarAddressOn, calendarAddressUrl } from "./calendarAddress";
import type { CloudClient } from "./client";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** A client whose rpc answers from a table by function name, recording each call. */
function fakeClient(answers: Record<string, { data: unknown; error: unknown }>, calls: Call[]): CloudClient {
  const client = {
    rpc: async (name: string, args: Record<string, unknown>) => {
      calls.push({ name, args });
      return answers[name] ?? { data: null, error: { message: "no such function", code: "42883" } };
    },
  };
  return client as unknown as CloudClient;
}

describe("calendarAddressUrl", () => {
  it.each([
    ["https://p.supabase.co", "https://p.supabase.co/functions/v1/family-calendar/ab12"],
    ["http://127.0.0.1:54321/", "http://127.0.0.1:54321/functions/v1/family-calendar/ab12"],
  ])("puts the token after the function's name on %s", (base, address) => {
    expect(calendarAddressUrl(base, "ab12")).toBe(address);
  });
});

describe("the calendar address operations", () => {
  const refusal = {
    message: "Only the person who created this household can make its calendar address.",
    code: "42501",
  };

  it("makes an address in the device's zone and answers with the whole address", async () => {
    const calls: Call[] = [];
    const client = fakeClient({ create_calendar_address: { data: "f".repeat(64), error: null } }, calls);
    const ops = calendarAddressOn(
      async () => client,
      "https://p.supabase.co",
      () => "Europe/Berlin",
    );
    expect(await ops.createCalendarAddress("h1")).toBe(
      `https://p.supabase.co/functions/v1/family-calendar/${"f".repeat(64)}`,
    );
    expect(calls).toEqual([{ name: "create_calendar_address", args: { household: "h1", time_zone: "Europe/Berlin" } }]);
  });

  it.each([
    ["a refusal", { data: null, error: refusal }, /^Could not make the calendar address: Only the person who created/],
    ["no token", { data: null, error: null }, /^Could not make the calendar address\.$/],
  ])("fails with words on %s", async (_, answer, message) => {
    const ops = calendarAddressOn(async () => fakeClient({ create_calendar_address: answer }, []), "https://p");
    await expect(ops.createCalendarAddress("h1")).rejects.toThrow(message);
  });

  it("tells whether the address is on, and turns it off", async () => {
    const calls: Call[] = [];
    const client = fakeClient(
      { calendar_address_on: { data: true, error: null }, remove_calendar_address: { data: true, error: null } },
      calls,
    );
    const ops = calendarAddressOn(async () => client, "https://p");
    expect(await ops.isCalendarAddressOn("h1")).toBe(true);
    await ops.turnOffCalendarAddress("h1");
    expect(calls.map((call) => call.name)).toEqual(["calendar_address_on", "remove_calendar_address"]);
  });

  it("says the cloud is not set up when there is no client", async () => {
    await expect(calendarAddressOn(async () => null, "").isCalendarAddressOn("h1")).rejects.toThrow(
      "Supabase not configured",
    );
  });
});
