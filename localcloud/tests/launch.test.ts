// The launcher in the mode `make cloud` uses: a cloud kept in a folder across restarts.

import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { startLocalCloud } from "../launch";
import { HOUSEHOLD_COLUMNS, signIn } from "./clients";

const dataDir = mkdtempSync(join(tmpdir(), "localcloud-kept-"));
// Open like a folder in a checkout (mkdtemp makes it private), so that the postgres user can reach its cluster.
chmodSync(dataDir, 0o755);

afterAll(() => {
  rmSync(dataDir, { recursive: true, force: true });
});

// Two launches, each creating or starting PostgreSQL and the functions, outlast the usual limit on a loaded machine.
it("keeps its data, secret and keys across restarts, never shows the secret, and stops what it started", {
  timeout: 120_000,
}, async () => {
  const output: string[] = [];
  const log = (line: string) => output.push(line);

  const first = await startLocalCloud({ dataDir, log });
  let session: Awaited<ReturnType<typeof signIn>>["session"];
  try {
    const ann = await signIn(first);
    session = ann.session;
    const created = await ann.client.from("households").insert({ name: "Kept" }).select(HOUSEHOLD_COLUMNS).single();
    expect(created.error).toBeNull();
  } finally {
    await first.stop();
  }
  await expect(fetch(`${first.url}/auth/v1/user`)).rejects.toThrow();

  const secretFile = join(dataDir, "jwt-secret");
  expect(statSync(secretFile).mode & 0o777).toBe(0o600);
  expect(statSync(join(dataDir, "postgres")).mode & 0o777).toBe(0o700);

  const second = await startLocalCloud({ dataDir, log });
  try {
    expect(second.publicKey).toBe(first.publicKey);
    expect(await second.sql("select name from public.households where name = 'Kept'")).toEqual([{ name: "Kept" }]);
    // Tokens signed before the restart still verify: the secret is the same.
    const user = await fetch(`${second.url}/auth/v1/user`, {
      headers: { apikey: second.publicKey, Authorization: `Bearer ${session.access_token}` },
    });
    expect(user.status).toBe(200);
  } finally {
    await second.stop();
  }

  const secret = readFileSync(secretFile, "utf8").trim();
  expect(secret.length).toBeGreaterThanOrEqual(32);
  expect(output.join("\n")).not.toContain(secret);
});
