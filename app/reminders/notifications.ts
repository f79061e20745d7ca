// The platform's notifications behind three operations, so the reminders screen and its tests
// never touch the web platform's Notification interface directly.

import type { Announcement } from "./reminders";

export interface NotificationFacility {
  /** "granted", or anything else for not (yet) allowed. */
  permission(): string;
  /** Asks the user; answers with the new permission. Needs a user gesture in WebKit. */
  request(): Promise<string>;
  show(title: string, body: string): void;
}

/** The web view's notifications, or null where the platform has none. */
export function browserNotifications(): NotificationFacility | null {
  if (typeof Notification === "undefined") return null;
  return {
    permission: () => Notification.permission,
    request: () => Notification.requestPermission(),
    show: (title, body) => {
      new Notification(title, { body });
    },
  };
}

/**
 * Notes each announcement's reminder as announced, then shows it when permission is granted.
 * Noting comes first and happens regardless, so a permission granted later in the same visit
 * does not bring up reminders that were already due. Failures to show are swallowed.
 */
export function announce(
  announcements: readonly Announcement[],
  announced: Set<string>,
  facility: NotificationFacility | null,
): void {
  for (const { id, title, body } of announcements) {
    announced.add(id);
    try {
      if (facility?.permission() === "granted") facility.show(title, body);
    } catch {
      // A notification that cannot be shown is not worth interrupting the screen for.
    }
  }
}

/**
 * Asks for permission; resolves to the answer, or null when there is no facility or the request
 * failed (in which case nothing is to be recorded).
 */
export async function requestPermission(facility: NotificationFacility | null): Promise<string | null> {
  if (!facility) return null;
  try {
    return await facility.request();
  } catch {
    return null;
  }
}
