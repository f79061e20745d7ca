// The household's calendar for phones: GET /functions/v1/family-calendar/<token> answers an iCalendar file
// built from the household's stored copy. There is no login (verify_jwt = false in supabase/config.toml):
// the token in the address is the key, and the database keeps only its hash. The function reads through
// one narrow look-up by that hash with its own limited role, so a token reaches its own household alone.
//
// Every token, well-formed or not, is hashed and looked up the same way before a 404, so that an answer's
// timing does not tell a revoked or mistyped address from an unknown one.

import type postgres from "npm:postgres@3.4.11";
import { database } from "../_shared/database.ts";
import {
  calendarWindow,
  familyEntries,
  nextStamps,
  publishedEntries,
  type Stamps,
  sameStamps,
  stampedEvents,
} from "../_shared/familyCalendar.ts";
import { writeCalendar } from "../_shared/icalendar.ts";

const TOKEN = /^[0-9a-f]{64}$/;
/** Longer paths are cut before hashing: the work stays bounded and alike. */
const MAX_TOKEN_TEXT = 128;

const commonHeaders = { "Access-Control-Allow-Origin": "*", "Cache-Control": "private, max-age=0, must-revalidate" };

function plain(status: number, text: string, extra: Record<string, string> = {}): Response {
  return new Response(text, { status, headers: { ...commonHeaders, "Content-Type": "text/plain", ...extra } });
}

async function sha256(data: string): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(data)));
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

/** The token: the path's segment after the function's name, with an optional ".ics". */
function tokenOf(url: URL): string {
  const segments = url.pathname.split("/").filter((segment) => segment !== "");
  const at = segments.indexOf("family-calendar");
  const raw = at >= 0 ? segments.slice(at + 1).join("/") : "";
  return raw.replace(/\.ics$/, "").slice(0, MAX_TOKEN_TEXT);
}

interface Found {
  household_name: string;
  state: unknown;
  time_zone: string;
  event_stamps: Stamps;
  allowed: boolean;
}

async function answer(request: Request, db: postgres.Sql): Promise<Response> {
  const token = tokenOf(new URL(request.url));
  const hash = await sha256(token);
  const [found] = await db<Found[]>`select * from private.family_calendar(${hash})`;
  if (found === undefined || !TOKEN.test(token)) return plain(404, "No calendar at this address.");
  if (!found.allowed)
    return plain(429, "Too many requests for this calendar. Try again later.", { "Retry-After": "600" });

  const now = new Date();
  const window = calendarWindow(now, found.time_zone);
  const entries = publishedEntries(familyEntries(found.state, window));
  const previous = typeof found.event_stamps === "object" && found.event_stamps !== null ? found.event_stamps : {};
  const stamps = nextStamps(previous, entries, now);
  if (!sameStamps(previous, stamps)) {
    await db`select private.save_family_calendar_stamps(${hash}, ${JSON.stringify(stamps)}::text::jsonb)`;
  }
  const body = writeCalendar({
    name: `${found.household_name} (Kinloom)`,
    timeZone: found.time_zone,
    from: window.from,
    to: window.to,
    events: stampedEvents(entries, stamps),
  });
  const etag = `"${hex(await sha256(body)).slice(0, 32)}"`;
  const headers = { ...commonHeaders, ETag: etag };
  const wanted = request.headers.get("If-None-Match") ?? "";
  if (wanted.split(",").some((tag) => tag.trim().replace(/^W\//, "") === etag)) {
    return new Response(null, { status: 304, headers });
  }
  return new Response(request.method === "HEAD" ? null : body, {
    status: 200,
    headers: {
      ...headers,
      "Content-Type": "text/calendar; charset=utf-8",
      "Content-Disposition": 'inline; filename="kinloom.ics"',
    },
  });
}

Deno.serve(async (request) => {
  if (request.method === "OPTIONS") {
    return new Response(null, {
      status: 204,
      headers: { ...commonHeaders, "Access-Control-Allow-Methods": "GET, HEAD" },
    });
  }
  if (request.method !== "GET" && request.method !== "HEAD") return plain(405, "Use GET.", { Allow: "GET, HEAD" });
  try {
    return await answer(request, database());
  } catch (error) {
    // The cause stays in the function's log.
    console.error(error);
    return plain(500, "Something went wrong on the server. Try again later.");
  }
});
