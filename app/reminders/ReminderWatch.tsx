import { useEffect, useRef, useState } from "preact/hooks";
import type { FamilyState } from "../state/types";
import { browserNotifications } from "./notifications";
import { claimsOf, useReminderService, windowReminderHost } from "./reminderService";
import { dueAnnouncements } from "./reminders";

const DUE_CHECK_INTERVAL_MS = 30_000;

/**
 * With the reminder service on, the window announces due reminders whatever section is shown:
 * each one once, through the ledger it shares with the service, so neither repeats the other.
 * With it off, this does nothing and the Reminders screen announces as it always has.
 */
export function ReminderWatch({ doc }: { doc: FamilyState }) {
  const [host] = useState(() => windowReminderHost());
  const [facility] = useState(() => browserNotifications());
  const { on } = useReminderService(host);
  const latest = useRef(doc);
  latest.current = doc;

  const check = useRef(async () => {
    // Claimed means announced: a window that cannot show a notice leaves its reminders to the service.
    if (!host || facility?.permission() !== "granted") return;
    const current = latest.current;
    const due = dueAnnouncements(current, new Date(), new Set());
    const claims = claimsOf(current, due);
    const claimed = new Set(await host.claim(claims).catch((): string[] => []));
    for (const [index, announcement] of due.entries()) {
      if (!claimed.has(claims[index]?.key ?? "")) continue;
      try {
        facility.show(announcement.title, announcement.body);
      } catch {
        // A notification that cannot be shown is not worth interrupting the window for.
      }
    }
  }).current;

  useEffect(() => {
    if (!on) return;
    const timer = setInterval(check, DUE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [on, check]);
  useEffect(() => {
    if (on) void check();
  }, [on, check, doc.reminders, doc.members]);
  return null;
}
