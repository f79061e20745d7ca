// The weekly schedule: activities repeat every week on their day, so grouping and ordering are
// all there is to it. Pure functions of the document.

import { WEEK_DAYS } from "../state/dates";
import { formatTime12h } from "../state/format";
import { newId } from "../state/ids";
import { removeById, upsertById } from "../state/lists";
import type { Activity, DayId, FamilyState } from "../state/types";

/** A blank activity: always Monday at 8:00, for the first member when there is one. */
export function newActivity(doc: FamilyState): Activity {
  return {
    id: newId(),
    title: "",
    memberId: doc.members[0]?.id ?? "",
    day: "mon",
    time: "08:00",
    location: "",
    notes: "",
  };
}

/**
 * Each weekday's activities, Monday first, by start time compared as text (HH:MM, so text order
 * is time order; no time comes first). The sort is stable, so equal times keep document order.
 * An activity whose day is none of the seven (only a foreign document holds one) has no day to
 * go in and is left out.
 */
export function activitiesByDay(doc: FamilyState): Record<DayId, Activity[]> {
  const days: Record<DayId, Activity[]> = { mon: [], tue: [], wed: [], thu: [], fri: [], sat: [], sun: [] };
  for (const activity of doc.activities) {
    if (Object.hasOwn(days, activity.day)) days[activity.day].push(activity);
  }
  for (const { id } of WEEK_DAYS) {
    days[id].sort((a, b) => {
      const [x, y] = [a.time || "", b.time || ""];
      return x < y ? -1 : x > y ? 1 : 0;
    });
  }
  return days;
}

/** "5:00 pm • Pool"; without a time the line starts with the separator. */
export function activityLine(activity: Pick<Activity, "time" | "location">): string {
  const time = formatTime12h(activity.time);
  return activity.location ? `${time} • ${activity.location}` : time;
}

/** Save needs a title that is not blank, a member and a day; the title is stored untrimmed. */
export function canSaveActivity(activity: Pick<Activity, "title" | "memberId" | "day">): boolean {
  return activity.title.trim() !== "" && activity.memberId !== "" && (activity.day as string) !== "";
}

/** Replaces the activity with the same id, or appends it, exactly as edited. */
export function saveActivity(doc: FamilyState, activity: Activity): FamilyState {
  return { ...doc, activities: upsertById(doc.activities, activity) };
}

export function deleteActivity(doc: FamilyState, id: string): FamilyState {
  const activities = removeById(doc.activities, id);
  return activities === doc.activities ? doc : { ...doc, activities };
}
