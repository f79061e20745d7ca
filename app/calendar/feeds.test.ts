import { describe, expect, it } from "vitest";
import { defaultFamilyState } from "../state/defaults";
import type { CalendarFeed, FamilyState, FeedEvent } from "../state/types";
import { addFeed, downloadFeedEvents, importFailureText, importFeed, refreshFeed, removeFeed } from "./feeds";

const NOW = new Date("2025-05-03T10:00:00.000Z");
const ONE_EVENT = "BEGIN:VEVENT\r\nSUMMARY:Sports day\r\nDTSTART;VALUE=DATE:20250503\r\nEND:VEVENT\r\n";

function ids(): () => string {
  let n = 0;
  return () => `id${++n}`;
}

function io(text: string | Error, requested: string[] = []) {
  return {
    fetchText: async (url: string) => {
      requested.push(url);
      if (text instanceof Error) throw text;
      return text;
    },
    now: () => NOW,
    makeId: ids(),
  };
}

function storedFeed(id: string, events: FeedEvent[] = []): CalendarFeed {
  return {
    id,
    url: `https://x/${id}.ics`,
    name: id,
    color: "#0ea5e9",
    lastFetched: "2025-01-01T00:00:00.000Z",
    events,
  };
}

function docWith(feeds: CalendarFeed[]): FamilyState {
  return { ...defaultFamilyState(), feeds };
}

describe("importFeed", () => {
  it("builds the feed from the address as typed, its events carrying the feed's id", async () => {
    const requested: string[] = [];
    const feed = await importFeed(
      { url: " https://x/school.ics", name: "School", color: "#123456" },
      io(ONE_EVENT, requested),
    );
    expect(requested).toEqual([" https://x/school.ics"]);
    expect(feed).toEqual({
      id: "id1",
      url: " https://x/school.ics",
      name: "School",
      color: "#123456",
      lastFetched: "2025-05-03T10:00:00.000Z",
      events: [{ id: "id2", feedId: "id1", title: "Sports day", start: "2025-05-03", allDay: true }],
    });
  });

  it.each([
    ["", "Imported feed"],
    ["   ", "Imported feed"],
    [" Club ", " Club "],
  ])("names the feed %j as %j", async (name, expected) => {
    const feed = await importFeed({ url: "u", name, color: "#0ea5e9" }, io(ONE_EVENT));
    expect(feed.name).toBe(expected);
  });

  it("fails when no complete event could be read", async () => {
    const onlyIncomplete = "BEGIN:VEVENT\r\nSUMMARY:No start\r\nEND:VEVENT\r\n";
    await expect(importFeed({ url: "u", name: "", color: "" }, io(onlyIncomplete))).rejects.toThrow(
      "No events found in that feed.",
    );
  });
});

describe("importFailureText", () => {
  it.each([
    [new Error("Feed responded with 404"), "Feed responded with 404"],
    [new TypeError("Failed to fetch"), "Failed to fetch"],
    ["offline", "offline"],
    [{ message: "plain object" }, "plain object"],
    [42, "42"],
  ])("wraps %j", (error, message) => {
    expect(importFailureText(error)).toBe(
      `Couldn't import feed: ${message}. (Some feeds need a server-side proxy due to CORS.)`,
    );
  });
});

describe("feed changes", () => {
  const event: FeedEvent = { id: "n1", feedId: "b", title: "New", start: "2025-05-04", allDay: true };

  it("appends a new feed after the others", () => {
    const doc = docWith([storedFeed("a")]);
    expect(addFeed(doc, storedFeed("b")).feeds.map((f) => f.id)).toEqual(["a", "b"]);
  });

  it("replaces only the events and download time of the refreshed feed, even with none", () => {
    const doc = docWith([storedFeed("a", [event]), storedFeed("b", [event])]);
    const withNew = refreshFeed(doc, "b", [event, event], NOW);
    expect(withNew.feeds[0]).toBe(doc.feeds[0]);
    expect(withNew.feeds[1]).toEqual({ ...storedFeed("b"), events: [event, event], lastFetched: NOW.toISOString() });
    expect(refreshFeed(doc, "a", [], NOW).feeds[0]?.events).toEqual([]);
  });

  it("leaves the document as it is when the feed is gone", () => {
    const doc = docWith([storedFeed("a")]);
    expect(refreshFeed(doc, "gone", [event], NOW)).toBe(doc);
    expect(removeFeed(doc, "gone")).toBe(doc);
  });

  it("removes a feed with its events, keeping the order of the rest", () => {
    const doc = docWith([storedFeed("a"), storedFeed("b", [event]), storedFeed("c")]);
    expect(removeFeed(doc, "b").feeds.map((f) => f.id)).toEqual(["a", "c"]);
  });

  it("applied to the latest document, a late download keeps edits made meanwhile", async () => {
    const before = docWith([storedFeed("a")]);
    const download = downloadFeedEvents(storedFeed("a"), io(ONE_EVENT));
    // Edits made while the download runs: a member added, a second feed imported.
    const latest = addFeed(
      { ...before, members: [{ id: "m", name: "Ann", role: "kid", age: "", color: "" }] },
      storedFeed("b"),
    );
    const { events, fetchedAt } = await download;
    const after = refreshFeed(latest, "a", events, fetchedAt);
    expect(after.members.map((m) => m.name)).toEqual(["Ann"]);
    expect(after.feeds.map((f) => [f.id, f.events.length])).toEqual([
      ["a", 1],
      ["b", 0],
    ]);
    expect(after.feeds[0]?.events[0]?.feedId).toBe("a");
  });
});
