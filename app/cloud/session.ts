import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { CloudUser, Household } from "./types";

/**
 * The cloud session as the household synchroniser owns it: the signed-in user (one watcher for the
 * whole run) and the household, which a screen that learns a newer form of it (a renewed invite
 * code) hands back.
 */
export interface CloudSession {
  user: CloudUser | null;
  householdChanged(household: Household): void;
}

export const CloudSessionContext = createContext<CloudSession>({ user: null, householdChanged: () => {} });

export function useCloudSession(): CloudSession {
  return useContext(CloudSessionContext);
}
