// Reminders: their lists, their edits and the due check. Pure functions of the document and a
// clock reading passed in; announcing is left to the caller (see notifications.ts).

import { formatDateTime } from "../state/format";
import { newId } from "../state/ids";
import { removeById, toggleById, upsertById } from "../state/lists";
import { memberName } from "../state/lookups";
import type { FamilyState, Reminder, ReminderRepeat } from "../state/types";
import { anHourFrom } from "./dateTimeField";

export const REPEAT_OPTIONS: readonly { value: ReminderRepeat; label: string }[] = [
  { value: "none", label: "No repeat" },
  { value: "daily", label: "Daily" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
];

/** How many done reminders the list shows; older ones stay in the document. */
export const RECENTLY_DONE_LIMIT = 20;

/** How long after its due time a reminder is still worth announcing. */
export const ANNOUNCE_WINDOW_MS = 5 * 60 * 1000;

/** A blank reminder for the first member, due an hour from now to the minute. */
export function newReminder(doc: FamilyState, now: Date): Reminder {
  return {
    id: newId(now.getTime()),
    memberId: doc.members[0]?.id ?? "",
    title: "",
    datetime: anHourFrom(now),
    repeat: "none",
    done: false,
  };
}

/** The due instant in milliseconds; NaN for a missing or unreadable date-time. */
export function dueTime(reminder: Pick<Reminder, "datetime">): number {
  return reminder.datetime ? Date.parse(reminder.datetime) : Number.NaN;
}

// Unreadable due times go after every readable one in both lists, rather than letting NaN
// comparisons scramble the order. Array sort is stable, so ties keep document order.
/** Sorted by due time, each date read once; unreadable ones last, equal ones in document order. */
function byDue(reminders: readonly Reminder[], direction: 1 | -1): Reminder[] {
  return reminders
    .map((reminder) => ({ reminder, due: dueTime(reminder) }))
    .sort(({ due: x }, { due: y }) => {
      if (Number.isNaN(x) || Number.isNaN(y)) return Number(Number.isNaN(x)) - Number(Number.isNaN(y));
      return x === y ? 0 : (x < y ? -1 : 1) * direction;
    })
    .map(({ reminder }) => reminder);
}

// Both lists by the reminders' own array, so redrawing a screen with unchanged reminders sorts nothing.
const upcomingLists = new WeakMap<readonly Reminder[], Reminder[]>();
const doneLists = new WeakMap<readonly Reminder[], Reminder[]>();

function kept(lists: WeakMap<readonly Reminder[], Reminder[]>, reminders: readonly Reminder[], make: () => Reminder[]) {
  let list = lists.get(reminders);
  if (!list) {
    list = make();
    lists.set(reminders, list);
  }
  // A copy, so a caller that sorts or splices its list cannot change the kept one.
  return [...list];
}

/** Open reminders, earliest due first. */
export function upcomingList(doc: FamilyState): Reminder[] {
  return kept(upcomingLists, doc.reminders, () =>
    byDue(
      doc.reminders.filter((r) => !r.done),
      1,
    ),
  );
}

/** Done reminders, latest due first, at most twenty. */
export function recentlyDoneList(doc: FamilyState): Reminder[] {
  return kept(doneLists, doc.reminders, () =>
    byDue(
      doc.reminders.filter((r) => r.done),
      -1,
    ).slice(0, RECENTLY_DONE_LIMIT),
  );
}

export function isOverdue(reminder: Pick<Reminder, "datetime">, now: Date): boolean {
  return dueTime(reminder) < now.getTime();
}

/** The line under a reminder's title: its local due time, then the repeat rule when there is one. */
export function reminderWhenLine(reminder: Pick<Reminder, "datetime" | "repeat">): string {
  const when = formatDateTime(reminder.datetime);
  return reminder.repeat && reminder.repeat !== "none" ? `${when} • repeats ${reminder.repeat}` : when;
}

/** Save needs a title that is not blank, a due time and a member; the title is stored untrimmed. */
export function canSaveReminder(reminder: Pick<Reminder, "title" | "datetime" | "memberId">): boolean {
  return reminder.title.trim() !== "" && !Number.isNaN(dueTime(reminder)) && reminder.memberId !== "";
}

/** Upserts the reminder as edited, its due time in the full UTC form. */
export function saveReminder(doc: FamilyState, reminder: Reminder): FamilyState {
  const due = dueTime(reminder);
  const datetime = Number.isNaN(due) ? reminder.datetime : new Date(due).toISOString();
  return { ...doc, reminders: upsertById(doc.reminders, { ...reminder, datetime }) };
}

/** Ticks a reminder off or back on; a repeating one is not followed by a new occurrence. */
export function toggleReminderDone(doc: FamilyState, id: string): FamilyState {
  const reminders = toggleById(doc.reminders, id, "done");
  return reminders === doc.reminders ? doc : { ...doc, reminders };
}

export function deleteReminder(doc: FamilyState, id: string): FamilyState {
  const reminders = removeById(doc.reminders, id);
  return reminders === doc.reminders ? doc : { ...doc, reminders };
}

/** Records the user's answer to the notification permission request. */
export function notePermissionAnswer(doc: FamilyState, answer: string): FamilyState {
  return { ...doc, settings: { ...doc.settings, remindersAsked: true, notificationsAllowed: answer === "granted" } };
}

export interface Announcement {
  id: string;
  title: string;
  body: string;
}

/**
 * The reminders to announce at `now`: open ones, not yet announced in this visit, that fell due
 * within the last five minutes (now − 5 min < due ≤ now), in document order.
 */
export function dueAnnouncements(doc: FamilyState, now: Date, announced: ReadonlySet<string>): Announcement[] {
  const end = now.getTime();
  return doc.reminders
    .filter((r) => {
      if (r.done || announced.has(r.id)) return false;
      const due = dueTime(r);
      return end - ANNOUNCE_WINDOW_MS < due && due <= end;
    })
    .map((r) => ({
      id: r.id,
      title: r.title,
      body: `${memberName(doc, r.memberId)} • ${formatDateTime(r.datetime)}`,
    }));
}
