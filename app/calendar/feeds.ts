// Subscribed iCal feeds: the document changes (pure) and the two downloads that feed them. The
// downloads take the fetcher, the clock and the id maker as arguments, so tests need no network.

import { newId } from "../state/ids";
import { removeById } from "../state/lists";
import type { CalendarFeed, FamilyState, FeedEvent } from "../state/types";
import { parseICalFeed } from "./ical";

export const DEFAULT_FEED_COLOR = "#0ea5e9";
export const DEFAULT_FEED_NAME = "Imported feed";
export const NO_EVENTS_MESSAGE = "No events found in that feed.";

export function addFeed(doc: FamilyState, feed: CalendarFeed): FamilyState {
  return { ...doc, feeds: [...doc.feeds, feed] };
}

/** New events and download time for one feed; a feed removed meanwhile leaves the document as it is. */
export function refreshFeed(doc: FamilyState, id: string, events: readonly FeedEvent[], now: Date): FamilyState {
  if (!doc.feeds.some((f) => f.id === id)) return doc;
  const lastFetched = now.toISOString();
  return { ...doc, feeds: doc.feeds.map((f) => (f.id === id ? { ...f, events, lastFetched } : f)) };
}

/** The feed goes with its events; nothing else refers to them. */
export function removeFeed(doc: FamilyState, id: string): FamilyState {
  const feeds = removeById(doc.feeds, id);
  return feeds === doc.feeds ? doc : { ...doc, feeds };
}

export interface FeedIo {
  fetchText: (url: string) => Promise<string>;
  now: () => Date;
  makeId?: () => string;
}

export interface FeedRequest {
  /** Exactly as typed: not trimmed, not rewritten. */
  url: string;
  name: string;
  color: string;
}

/** Downloads and reads a new feed; fails when the download fails or no event could be read. */
export async function importFeed(request: FeedRequest, io: FeedIo): Promise<CalendarFeed> {
  const text = await io.fetchText(request.url);
  // The feed's id exists before the events, which carry it.
  const id = (io.makeId ?? newId)();
  const events = parseICalFeed(text, id, io.makeId);
  if (events.length === 0) throw new Error(NO_EVENTS_MESSAGE);
  return {
    id,
    url: request.url,
    // A blank name counts as empty, like every required text; a given one is kept as typed.
    name: request.name.trim() === "" ? DEFAULT_FEED_NAME : request.name,
    color: request.color,
    lastFetched: io.now().toISOString(),
    events,
  };
}

/** A stored feed read again: its events (possibly none) and the moment of the download. */
export async function downloadFeedEvents(
  feed: Pick<CalendarFeed, "id" | "url">,
  io: FeedIo,
): Promise<{ events: FeedEvent[]; fetchedAt: Date }> {
  const text = await io.fetchText(feed.url);
  return { events: parseICalFeed(text, feed.id, io.makeId), fetchedAt: io.now() };
}

/** The line shown under "Add feed" for any failure of an import. */
export function importFailureText(error: unknown): string {
  const message =
    error instanceof Object && "message" in error && typeof error.message === "string" && error.message !== ""
      ? error.message
      : String(error);
  return `Couldn't import feed: ${message}. (Some feeds need a server-side proxy due to CORS.)`;
}
