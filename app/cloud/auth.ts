import { getCloudClient } from "./client";

export const NOT_CONFIGURED = "Supabase not configured";

/**
 * The page's own origin, where the sign-in link leads back to. Built from the protocol and host
 * because a custom scheme (kinloom://localhost in the desktop window) has an opaque `origin`.
 */
export function pageOrigin(location: Pick<Location, "protocol" | "host"> = window.location): string {
  return `${location.protocol}//${location.host}`;
}

/** Asks the service to e-mail a sign-in link (and code) to the address exactly as typed. */
export async function sendSignInLink(email: string): Promise<void> {
  const client = await getCloudClient();
  if (!client) throw new Error(NOT_CONFIGURED);
  const { error } = await client.auth.signInWithOtp({ email, options: { emailRedirectTo: pageOrigin() } });
  if (error) throw error;
}

/**
 * Signs in with the six-digit code from the sign-in e-mail: a desktop window never receives the
 * link that the system browser opens, so the code is how sign-in finishes there.
 */
export async function verifySignInCode(email: string, code: string): Promise<void> {
  const client = await getCloudClient();
  if (!client) throw new Error(NOT_CONFIGURED);
  const { error } = await client.auth.verifyOtp({ email, token: code.trim(), type: "email" });
  if (error) throw error;
}

/** Ends the session; never throws, and nobody waits for its outcome. */
export async function signOut(): Promise<void> {
  try {
    const client = await getCloudClient();
    await client?.auth.signOut();
  } catch {
    // Sign-out errors are not the user's concern; the subscription reports what holds.
  }
}
