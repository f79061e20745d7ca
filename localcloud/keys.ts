import { createHmac, randomBytes } from "node:crypto";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";

const TEN_YEARS = 10 * 365 * 24 * 3600;

/**
 * Reads the JWT secret from `path`, creating it (owner-only, 64 hex characters from 32 random bytes) on
 * first use. The secret signs every token, so it is never printed and never leaves this file.
 */
export function ensureJwtSecret(path: string): string {
  if (!existsSync(path)) writeFileSync(path, randomBytes(32).toString("hex"), { mode: 0o600, flag: "wx" });
  // localcloud trims trailing white space too, so a secret edited by hand signs the same for both.
  return readFileSync(path, "utf8").trimEnd();
}

function base64url(data: string | Buffer): string {
  return Buffer.from(data).toString("base64url");
}

/** An HS256 JSON Web Token, as localcloud verifies them. */
export function signJwt(claims: Record<string, unknown>, secret: string): string {
  const input = `${base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${base64url(JSON.stringify(claims))}`;
  return `${input}.${createHmac("sha256", secret).update(input).digest("base64url")}`;
}

export interface ApiKeys {
  /** The public key for role anon: what the app is built with. */
  anon: string;
  /** The key for role service_role, which passes every access rule: for servers only. */
  serviceRole: string;
}

/**
 * The API keys of a secret. They are issued at the secret file's creation time, so the same secret always
 * yields the same keys and an app built against a persistent cloud keeps working across restarts.
 */
export function apiKeys(secretPath: string, secret: string): ApiKeys {
  const iat = Math.floor(statSync(secretPath).mtimeMs / 1000);
  const key = (role: string) => signJwt({ iss: "localcloud", role, iat, exp: iat + TEN_YEARS }, secret);
  return { anon: key("anon"), serviceRole: key("service_role") };
}
