import { useEffect, useState } from "preact/hooks";
import type { Household } from "./types";

// Invite codes that the creator renewed on this device, by household id. The household synchroniser
// keeps the household as it was found; both household boxes show the renewed code in its place.
const renewed = new Map<string, string>();
const listeners = new Set<() => void>();

export function rememberRenewedCode(household: Household): void {
  renewed.set(household.id, household.invite_code);
  for (const listener of listeners) listener();
}

/** The household's invite code as this device last knew it. */
export function useInviteCode(household: Household): string;
export function useInviteCode(household: Household | null): string | null;
export function useInviteCode(household: Household | null): string | null {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const listener = () => setVersion((version) => version + 1);
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }, []);
  return household && (renewed.get(household.id) ?? household.invite_code);
}
