import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchFeedText } from "./feedTransport";

describe("fetchFeedText", () => {
  const answering = (response: Response) => (async () => response) as typeof fetch;

  it("gives the body of a successful answer", async () => {
    const body = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Ökonomie\r\n";
    expect(await fetchFeedText("https://x/a.ics", answering(new Response(body, { status: 203 })))).toBe(body);
  });

  it.each([404, 500, 302])("fails with the status %i", async (status) => {
    const fetcher = answering(new Response(null, { status }));
    await expect(fetchFeedText("https://x/a.ics", fetcher)).rejects.toThrow(`Feed responded with ${status}`);
  });

  it("passes the address unchanged and sends no options of its own", async () => {
    const calls: unknown[][] = [];
    const fetcher = (async (...args: unknown[]) => {
      calls.push(args);
      return new Response("");
    }) as typeof fetch;
    await fetchFeedText(" webcal://x/a.ics ", fetcher);
    expect(calls).toEqual([[" webcal://x/a.ics "]]);
  });
});

describe("fetchFeedText inside the program's window", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  function stubFetch(response: () => Response): unknown[][] {
    const calls: unknown[][] = [];
    vi.stubGlobal("fetch", async (...args: unknown[]) => {
      calls.push(args);
      return response();
    });
    return calls;
  }

  it("asks the host for the address exactly as typed, and plain fetch elsewhere", async () => {
    const calls = stubFetch(() => new Response("BEGIN:VCALENDAR"));
    vi.stubGlobal("location", { protocol: "kinloom:" });
    expect(await fetchFeedText(" webcal://x/a b.ics?k=1&j=2")).toBe("BEGIN:VCALENDAR");
    vi.stubGlobal("location", { protocol: "https:" });
    await fetchFeedText("https://x/a.ics");
    expect(calls).toEqual([
      ["/feed?url=%20webcal%3A%2F%2Fx%2Fa%20b.ics%3Fk%3D1%26j%3D2", { headers: { "Kinloom-Feed": "1" } }],
      ["https://x/a.ics"],
    ]);
  });

  it("fails with the remote status the host passes through, and with the host's own reason", async () => {
    vi.stubGlobal("location", { protocol: "kinloom:" });
    stubFetch(() => new Response("not here", { status: 404 }));
    await expect(fetchFeedText("https://x/a.ics")).rejects.toThrow("Feed responded with 404");
    stubFetch(() => new Response("Feed is larger than 10 MB", { status: 502, headers: { "Kinloom-Feed-Error": "1" } }));
    await expect(fetchFeedText("https://x/a.ics")).rejects.toThrow(/^Feed is larger than 10 MB$/);
  });
});
