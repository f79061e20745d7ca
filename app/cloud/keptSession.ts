import { builtInCloudSettings } from "./settings";
import type { CloudUser } from "./types";

/**
 * Where supabase-js keeps the session in local storage: its own default name, given explicitly so
 * that the session can be read while the cloud cannot be reached.
 */
export function sessionStorageKey(url: string): string {
  return `sb-${new URL(url).hostname.split(".")[0]}-auth-token`;
}

/** The account of the session kept on this device, read without the network; null when there is none. */
export function storedSessionUser(
  url: string = builtInCloudSettings.url,
  storage?: Pick<Storage, "getItem">,
): CloudUser | null {
  if (!url) return null;
  try {
    const session: unknown = JSON.parse((storage ?? localStorage).getItem(sessionStorageKey(url)) ?? "null");
    const user = (session as { user?: { id?: unknown; email?: unknown } } | null)?.user;
    if (typeof user?.id !== "string") return null;
    return typeof user.email === "string" && user.email ? { id: user.id, email: user.email } : { id: user.id };
  } catch {
    return null;
  }
}
