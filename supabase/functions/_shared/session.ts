// Who is calling: the bearer token is checked with the auth service itself, so nothing about the caller is
// taken from the request body, and an API key (which the gateway would accept) is not a session.

import { RequestError, setting } from "./http.ts";

export interface Caller {
  id: string;
  email: string | undefined;
}

const signInAgain = "Your session has ended. Sign in again.";

export async function verifyCaller(request: Request): Promise<Caller> {
  const token = /^Bearer\s+(\S+)$/i.exec(request.headers.get("Authorization") ?? "")?.[1];
  if (token === undefined) throw new RequestError(401, "Sign in first.");
  const anonKey = setting("SUPABASE_ANON_KEY");
  if (token === anonKey || token === Deno.env.get("SUPABASE_SERVICE_ROLE_KEY"))
    throw new RequestError(401, "Sign in first.");

  const response = await fetch(`${setting("SUPABASE_URL")}/auth/v1/user`, {
    headers: { Authorization: `Bearer ${token}`, apikey: anonKey },
  });
  if (response.status >= 400 && response.status < 500) {
    await response.body?.cancel();
    throw new RequestError(401, signInAgain);
  }
  if (!response.ok) {
    await response.body?.cancel();
    throw new Error(`the auth service answered ${response.status}`);
  }
  const body: { id?: unknown; email?: unknown; user?: { id?: unknown; email?: unknown } } = await response.json();
  const user = body.user ?? body;
  if (typeof user.id !== "string" || user.id === "") throw new RequestError(401, signInAgain);
  return { id: user.id, email: typeof user.email === "string" && user.email !== "" ? user.email : undefined };
}
