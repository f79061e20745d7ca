// The family calendar for phones through localcloud: the creator makes an address with supabase-js, a phone
// fetches it without a login, and two independent readers (Python's icalendar and libical) read every
// event back. Then revocation, caching, stable UIDs and sequences, and the attacks.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type LocalCloud, startLocalCloud } from "../launch";
import { insertHousehold, joinWithCode, newClient, type SignedIn, signIn } from "./clients";

let cloud: LocalCloud;
let ann: SignedIn;
let ben: SignedIn;
let householdId: string;
let scratch: string;

// Debian's own interpreter, whose packages hold the readers (a python3 of one's own may come first on PATH).
const PYTHON = "/usr/bin/python3";

const DOCUMENT = {
  members: [
    { id: "m1", name: "Ann", birthDate: "2016-02-29" },
    { id: "m2", name: "Ben" },
  ],
  activities: [
    {
      id: "a1",
      title: "Swim, then 🍕; \\ snacks",
      memberId: "m1",
      day: "tue",
      time: "18:30",
      location: "Pool",
      notes: "",
    },
    { id: "a2", title: "Market", memberId: "", day: "sat", time: "", location: "", notes: "" },
  ],
  reminders: [
    { id: "r1", memberId: "m2", title: "Dentist", datetime: inDays(5, "08:15"), repeat: "none", done: false },
  ],
  goals: [{ id: "g1", memberId: "m1", title: "Read 20 books", description: "", targetDate: dayIn(40), progress: 0 }],
  education: {
    subjects: [{ id: "s1", kidId: "m1", name: "Maths", color: "" }],
    homework: [{ id: "h1", kidId: "m1", subjectId: "s1", title: `Fractions ${"x".repeat(200)}`, dueDate: dayIn(3) }],
  },
  feeds: [{ id: "f1", events: [{ id: "e1", feedId: "f1", title: "School trip", start: dayIn(2), allDay: true }] }],
};

function dayIn(days: number): string {
  return new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);
}

function inDays(days: number, time: string): string {
  return new Date(`${dayIn(days)}T${time}:00.000Z`).toISOString();
}

async function saveDocument(document: unknown): Promise<void> {
  const { error } = await ann.client
    .from("household_state")
    .upsert({ household_id: householdId, state: document, updated_by: ann.userId }, { onConflict: "household_id" });
  if (error) throw new Error(error.message);
}

async function newAddress(zone = "Europe/Berlin", who: SignedIn = ann): Promise<string> {
  const { data, error } = await who.client.rpc("create_calendar_address", { household: householdId, time_zone: zone });
  if (error) throw new Error(error.message);
  return data as string;
}

const feedUrl = (token: string) => `${cloud.url}/functions/v1/family-calendar/${token}`;

/** A phone's request: no login, no API key. */
function fetchFeed(token: string, headers: Record<string, string> = {}): Promise<Response> {
  return fetch(feedUrl(token), { headers });
}

interface ReadEvent {
  uid: string;
  summary: string;
  start: string;
  allDay: boolean;
  rrule: string | null;
  sequence: number;
  occurrences?: string[];
}

const READ_WITH_ICALENDAR = `
import json, sys, datetime
from icalendar import Calendar
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
out = []
for ev in cal.walk('VEVENT'):
    start = ev.decoded('dtstart')
    all_day = not isinstance(start, datetime.datetime)
    text = start.isoformat() if all_day else start.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    rrule = ev.get('rrule')
    out.append({'uid': str(ev['uid']), 'summary': str(ev['summary']), 'start': text, 'allDay': all_day,
                'rrule': rrule.to_ical().decode() if rrule else None, 'sequence': int(ev.get('sequence', 0))})
print(json.dumps({'name': str(cal['x-wr-calname']), 'events': out}))
`;

// libical places a TZID's times through the calendar's own VTIMEZONE, and expands weekly series.
const READ_WITH_LIBICAL = `
import json, sys, datetime, gi
gi.require_version('ICalGLib', '3.0')
from gi.repository import ICalGLib
def utc(t, zone):
    return datetime.datetime.fromtimestamp(t.as_timet_with_zone(zone), datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
cal = ICalGLib.Component.new_from_string(open(sys.argv[1], encoding='utf-8').read())
out = []
ev = cal.get_first_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
while ev is not None:
    start = ev.get_dtstart()
    all_day = bool(start.is_date())
    text = '%04d-%02d-%02d' % (start.get_year(), start.get_month(), start.get_day()) if all_day else utc(start, start.get_timezone())
    prop = ev.get_first_property(ICalGLib.PropertyKind.RRULE_PROPERTY)
    event = {'uid': ev.get_uid(), 'summary': ev.get_summary(), 'start': text, 'allDay': all_day,
             'rrule': prop.get_value_as_string() if prop else None, 'sequence': ev.get_sequence()}
    if prop is not None and not all_day:
        it = ICalGLib.RecurIterator.new(prop.get_rrule(), start)
        times, t = [], it.next()
        while t is not None and not t.is_null_time() and len(times) < 60:
            times.append(utc(t, start.get_timezone()))
            t = it.next()
        event['occurrences'] = times
    out.append(event)
    ev = cal.get_next_component(ICalGLib.ComponentKind.VEVENT_COMPONENT)
name = cal.get_first_property(ICalGLib.PropertyKind.X_PROPERTY)
while name is not None and name.get_x_name() != 'X-WR-CALNAME':
    name = cal.get_next_property(ICalGLib.PropertyKind.X_PROPERTY)
print(json.dumps({'name': name.get_value_as_string() if name else None, 'events': out}))
`;

function read(reader: string, calendar: string, tz: string): { name: string; events: ReadEvent[] } {
  const file = join(scratch, "feed.ics");
  writeFileSync(file, calendar);
  const output = execFileSync(PYTHON, ["-c", reader, file], { env: { ...process.env, TZ: tz }, encoding: "utf8" });
  return JSON.parse(output);
}

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), "family-calendar-"));
  cloud = await startLocalCloud();
  [ann, ben] = await Promise.all([signIn(cloud), signIn(cloud)]);
  const inserted = await insertHousehold(ann, "Ashby, Smith; & Co");
  householdId = inserted.id;
  await ann.client.from("household_members").insert({ household_id: householdId, user_id: ann.userId, role: "parent" });
  await joinWithCode(ben, inserted.invite_code);
  await saveDocument(DOCUMENT);
});

afterAll(async () => {
  await cloud?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe("the family calendar", () => {
  it.each([
    ["Europe/Berlin", "America/Los_Angeles"],
    ["America/Los_Angeles", "Pacific/Kiritimati"],
  ])("in %s is read alike by Python's icalendar and libical (reader in %s)", async (zone, readerZone) => {
    const token = await newAddress(zone);
    const response = await fetchFeed(token);
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toBe("text/calendar; charset=utf-8");
    const calendar = await response.text();
    expect(calendar).toContain("REFRESH-INTERVAL;VALUE=DURATION:PT1H\r\nX-PUBLISHED-TTL:PT1H\r\n");

    const byPython = read(READ_WITH_ICALENDAR, calendar, readerZone);
    const byLibical = read(READ_WITH_LIBICAL, calendar, readerZone);
    expect(byPython.name).toBe("Ashby, Smith; & Co (Kinloom)");
    expect(byLibical.name).toBe("Ashby, Smith; & Co (Kinloom)");
    const { occurrences, ...swim } = byLibical.events.find((e) => e.uid === "activity-a1@kinloom") ?? ({} as ReadEvent);
    expect(byPython.events).toEqual(byLibical.events.map(({ occurrences: _, ...event }) => event));

    const uids = byPython.events.map((e) => e.uid);
    expect(uids.sort()).toEqual(
      ["activity-a1", "activity-a2", "birthday-m1", "goal-g1", "homework-h1", "reminder-r1"].map((u) => `${u}@kinloom`),
    );
    expect(swim).toMatchObject({
      summary: "Swim, then 🍕; \\ snacks (Ann)",
      allDay: false,
      rrule: expect.stringMatching(/^FREQ=WEEKLY;UNTIL=/),
    });
    // Every occurrence is a Tuesday at 18:30 on the family's clock, summer and winter alike.
    const wall = (at: string) =>
      new Intl.DateTimeFormat("en-GB", { timeZone: zone, weekday: "short", hour: "2-digit", minute: "2-digit" }).format(
        new Date(at),
      );
    expect(occurrences?.length).toBeGreaterThanOrEqual(52);
    expect(new Set(occurrences?.map(wall))).toEqual(new Set(["Tue 18:30"]));
    // The clocks change within the year, so the occurrences fall at two different hours in UTC.
    expect(new Set(occurrences?.map((at) => new Date(at).getUTCHours())).size).toBe(2);

    const byUid = new Map(byPython.events.map((e) => [e.uid, e]));
    expect(byUid.get("activity-a2@kinloom")).toMatchObject({
      allDay: true,
      rrule: expect.stringMatching(/^FREQ=WEEKLY/),
    });
    expect(byUid.get("birthday-m1@kinloom")).toMatchObject({ start: "2016-02-29", allDay: true, rrule: "FREQ=YEARLY" });
    expect(byUid.get("reminder-r1@kinloom")).toMatchObject({
      summary: "Dentist (Ben)",
      start: DOCUMENT.reminders[0]?.datetime.replace(".000Z", "Z"),
      allDay: false,
      rrule: null,
    });
    expect(byUid.get("goal-g1@kinloom")).toMatchObject({
      start: dayIn(40),
      allDay: true,
      summary: "Goal: Read 20 books (Ann)",
    });
    expect(byUid.get("homework-h1@kinloom")).toMatchObject({
      start: dayIn(3),
      allDay: true,
      summary: `Fractions ${"x".repeat(200)} (Maths) (Ann)`,
    });
    expect(calendar).not.toContain("School trip");
  });

  it("keeps UIDs across requests and edits, raises SEQUENCE when a time changes, and answers 304 when nothing did", async () => {
    const token = await newAddress();
    const first = await fetchFeed(token);
    const etag = first.headers.get("etag") ?? "";
    expect(etag).toMatch(/^"[0-9a-f]{32}"$/);
    const body = await first.text();
    const again = await fetchFeed(token);
    expect(await again.text()).toBe(body);
    expect(again.headers.get("etag")).toBe(etag);

    const unchanged = await fetchFeed(token, { "If-None-Match": etag });
    expect(unchanged.status).toBe(304);
    expect(await unchanged.text()).toBe("");

    const sequences = (calendar: string) =>
      Object.fromEntries(read(READ_WITH_ICALENDAR, calendar, "UTC").events.map((e) => [e.uid, e.sequence]));
    const before = sequences(body);
    await saveDocument({
      ...DOCUMENT,
      activities: [{ ...DOCUMENT.activities[0], time: "19:00" }, DOCUMENT.activities[1]],
    });
    const moved = await fetchFeed(token, { "If-None-Match": etag });
    expect(moved.status).toBe(200);
    const after = sequences(await moved.text());
    expect(Object.keys(after).sort()).toEqual(Object.keys(before).sort());
    expect(after).toEqual({ ...before, "activity-a1@kinloom": (before["activity-a1@kinloom"] ?? 0) + 1 });

    await saveDocument({
      ...DOCUMENT,
      activities: [{ ...DOCUMENT.activities[0], title: "Swim" }, DOCUMENT.activities[1]],
    });
    const retitled = sequences(await (await fetchFeed(token)).text());
    expect(retitled["activity-a1@kinloom"]).toBe((before["activity-a1@kinloom"] ?? 0) + 2);
    await saveDocument(DOCUMENT);
  });

  it("stops answering the old address at once when a new one is made or the address is turned off", async () => {
    const old = await newAddress();
    expect((await fetchFeed(old)).status).toBe(200);
    const renewed = await newAddress();
    expect((await fetchFeed(old)).status).toBe(404);
    expect((await fetchFeed(renewed)).status).toBe(200);
    expect((await ben.client.rpc("calendar_address_on", { household: householdId })).data).toBe(true);

    expect((await ann.client.rpc("remove_calendar_address", { household: householdId })).error).toBeNull();
    expect((await fetchFeed(renewed)).status).toBe(404);
    expect((await ben.client.rpc("calendar_address_on", { household: householdId })).data).toBe(false);
  });

  it("lets only the creator make an address", async () => {
    const outsider = await signIn(cloud);
    for (const who of [ben, outsider]) {
      const { data, error } = await who.client.rpc("create_calendar_address", {
        household: householdId,
        time_zone: "UTC",
      });
      expect(data).toBeNull();
      expect(error?.code).toBe("42501");
    }
    const anonymous = await newClient(cloud).rpc("create_calendar_address", {
      household: householdId,
      time_zone: "UTC",
    });
    expect(anonymous.error?.code).toBe("42501");
  });

  it("refuses other households' tokens, malformed tokens and SQL in the path with the same 404", async () => {
    const cara = await signIn(cloud);
    const crane = { data: await insertHousehold(cara, "Crane") };
    const craneToken = (
      await cara.client.rpc("create_calendar_address", { household: crane.data.id, time_zone: "UTC" })
    ).data as string;
    const ashbyToken = await newAddress();
    // Crane's token opens Crane (no copy yet: an empty calendar), never Ashby.
    const craneCalendar = await (await fetchFeed(craneToken)).text();
    expect(craneCalendar).toContain("X-WR-CALNAME:Crane (Kinloom)");
    expect(craneCalendar).not.toContain("BEGIN:VEVENT");

    for (const path of [
      `${ashbyToken.slice(0, 63)}${ashbyToken.endsWith("0") ? "1" : "0"}`,
      ashbyToken.slice(0, 32),
      `${ashbyToken}00`,
      ashbyToken.toUpperCase(),
      "",
      "%27%20or%201%3D1%20--",
      "x'%3B%20delete%20from%20private.calendar_feeds%3B--",
      `${"a".repeat(5000)}`,
      `${ashbyToken}/more`,
    ]) {
      const response = await fetch(`${feedUrl(path)}`);
      expect(response.status, path.slice(0, 80)).toBe(404);
      expect(await response.text()).toBe("No calendar at this address.");
    }
    expect((await fetchFeed(ashbyToken)).status).toBe(200);

    // A household that is gone takes its address with it.
    await cloud.sql("delete from public.households where id = $1", [crane.data.id]);
    expect((await fetchFeed(craneToken)).status).toBe(404);
  });

  it("does the same database work for every 404 as for a real token", async () => {
    const token = await newAddress();
    await cloud.sql("alter system set track_functions = 'all'");
    await cloud.sql("select pg_reload_conf()");
    const calls = async () => {
      const rows = await cloud.sql<{ calls: number }>(
        "select coalesce(sum(calls), 0)::int as calls from pg_stat_user_functions where funcname = 'family_calendar'",
      );
      return rows[0]?.calls ?? 0;
    };
    // A session reports its counts when idle for a while, or at once when it ends: end the function's.
    const settled = async () => {
      await cloud.sql("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'kinloom_functions'");
      for (let i = 0; i < 100; i++) {
        const [left] = await cloud.sql<{ n: number }>(
          "select count(*)::int as n from pg_stat_activity where usename = 'kinloom_functions'",
        );
        if (left?.n === 0) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      // Give the function's pool a moment to see its connections closed before the next request.
      await new Promise((r) => setTimeout(r, 500));
      return calls();
    };
    expect((await fetchFeed(token)).status).toBe(200);
    const start = await settled();
    for (const probe of ["0".repeat(64), "short", "%27--", token.replace(/.$/, (c) => (c === "a" ? "b" : "a"))]) {
      expect((await fetchFeed(probe)).status).toBe(404);
    }
    expect((await fetchFeed(token)).status).toBe(200);
    expect(await settled()).toBe(start + 5);
  });

  it("limits requests per token to 60 an hour", async () => {
    const token = await newAddress();
    const statuses: number[] = [];
    for (let batch = 0; batch < 61; batch += 10) {
      const answers = await Promise.all(
        Array.from({ length: Math.min(10, 61 - batch) }, () => fetchFeed(token).then((r) => r.status)),
      );
      statuses.push(...answers);
    }
    expect(statuses.filter((s) => s === 200)).toHaveLength(60);
    const refused = await fetchFeed(token);
    expect(refused.status).toBe(429);
    expect(refused.headers.get("retry-after")).toBe("600");
    // Another token of the same household is not held back (it replaced this one), nor is another household's.
    expect((await fetchFeed(await newAddress())).status).toBe(200);
  });

  it("needs no login, while the other functions still ask the gateway for a JWT", async () => {
    const token = await newAddress();
    expect((await fetch(feedUrl(token), { headers: { Authorization: "Bearer nonsense" } })).status).toBe(200);
    const refused = await fetch(`${cloud.url}/functions/v1/send-member-invite`, { method: "POST", body: "{}" });
    expect(refused.status).toBe(401);
    expect(await refused.json()).toEqual({ code: 401, message: "Missing authorization header" });
  });
});
