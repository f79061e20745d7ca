import type { Reminder } from "../state/types";

/** The page title: the count of open reminders in front of the product name while any are open. */
export function documentTitle(reminders: readonly Pick<Reminder, "done">[]): string {
  const open = reminders.filter((r) => !r.done).length;
  return open > 0 ? `(${open}) Kinloom` : "Kinloom";
}
