/** Asks the service to e-mail a sign-in link (and code) to the address exactly as typed. */
export async function sendSignInLink(email: string): Promise<void> {
  throw new Error("not implemented");
}

/** Signs in with the six-digit code from the sign-in e-mail. */
export async function verifySignInCode(email: string, code: string): Promise<void> {
  throw new Error("not implemented");
}

/** Ends the session; never throws, and nobody waits for its outcome. */
export async function signOut(): Promise<void> {
  throw new Error("not implemented");
}
