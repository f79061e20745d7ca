// Starts the whole local cloud: a PostgreSQL cluster with the service's schema, the edge functions under
// Deno and the localcloud server in front of them. Used by `make cloud` (a kept cluster under .localcloud/)
// and by tests (a throw-away cluster and an ephemeral port per test file).

import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type pg from "pg";
import { type Child, startChild } from "./children";
import { applySqlFile, type Cluster, startCluster } from "./cluster";
import { apiKeys, ensureJwtSecret } from "./keys";

const REPO = join(import.meta.dirname, "..");
const START_TIMEOUT_MS = 60_000;

export interface LocalCloudOptions {
  /** Port on 127.0.0.1; 0 (the default) picks a free one. */
  port?: number;
  /** Folder that keeps the database and the JWT secret across runs; a temporary one when absent. */
  dataDir?: string;
  /** Receives every output line of the servers (mails included); they are kept quiet when absent. */
  log?: (line: string) => void;
  /** Realtime WebSockets one remote address may hold (localcloud's default when absent). */
  realtimeSocketsPerAddress?: number;
  /** Bytes waiting for one remote address's realtime sockets together (localcloud's default when absent). */
  realtimeQueuedBytesPerAddress?: number;
}

/** A mail in localcloud's outbox, as GET /_dev/mail lists it. */
export interface Mail {
  id: number;
  to: string;
  subject: string;
  text: string;
  html: string | null;
  /** ISO 8601, UTC. */
  sent_at: string;
}

export interface LocalCloud {
  /** Base URL for createClient, e.g. http://127.0.0.1:54321. */
  url: string;
  /** The anon key, the app's CLOUD_PUBLIC_KEY. */
  publicKey: string;
  /** The service_role key, which passes every access rule. */
  serviceKey: string;
  /** The key that reads the mail outbox (/_dev/mail), which holds sign-in codes. */
  devKey: string;
  /** Every mail sent so far, oldest first. */
  mails(): Promise<Mail[]>;
  /** Runs SQL as the database superuser, for seeding and checking in tests. */
  sql<Row = Record<string, unknown>>(query: string, params?: unknown[]): Promise<Row[]>;
  /** Stops the servers and the database; a temporary cloud is removed as well. */
  stop(): Promise<void>;
}

function localcloudBinary(): string {
  return process.env.LOCALCLOUD_BINARY ?? join(REPO, "build", "localcloud", "localcloud");
}

async function applySchema(db: pg.Client): Promise<void> {
  await applySqlFile(db, join(REPO, "supabase", "local", "auth.sql"));
  await applySqlFile(db, join(REPO, "supabase", "schema-v2.sql"));
  const extras = join(REPO, "localcloud", "sql");
  for (const file of readdirSync(extras)
    .filter((name) => name.endsWith(".sql"))
    .sort()) {
    await applySqlFile(db, join(extras, file));
  }
  // localcloud logs in as authenticator, and the edge functions as kinloom_functions, over the socket;
  // trust authentication there is local-only.
  await db.query("alter role authenticator login");
  await db.query("alter role kinloom_functions login");
}

/**
 * The functions that `supabase/config.toml` sets to `verify_jwt = false`; the hosted gateway lets calls to them
 * through without a JWT, and so does localcloud. Only the `[functions.<name>]` tables are read.
 */
export function functionsWithoutJwt(configToml: string): string[] {
  const names: string[] = [];
  let section: string | undefined;
  for (const raw of configToml.split("\n")) {
    const line = raw.replace(/#.*$/, "").trim();
    const header = /^\[functions\.("?)([a-z0-9-]+)\1\]$/.exec(line);
    if (header) section = header[2];
    else if (line.startsWith("[")) section = undefined;
    else if (section !== undefined && /^verify_jwt\s*=\s*false$/.test(line)) names.push(section);
  }
  return names;
}

function startFunctions(socketDir: string, log: ((line: string) => void) | undefined): Child {
  const functionsDir = join(REPO, "supabase", "functions");
  const socket = join(socketDir, ".s.PGSQL.5432");
  const denoDir = join(REPO, ".localcloud", "deno");
  mkdirSync(denoDir, { recursive: true });
  const args = [
    "run",
    "--quiet",
    "--no-prompt",
    "--no-config",
    "--no-lock",
    "--node-modules-dir=none",
    // The functions reach localcloud (auth, the mail outbox) on loopback and the database through its
    // socket, a file that Deno counts as both; nothing else.
    `--allow-net=127.0.0.1,unix:${socket}`,
    "--allow-env",
    `--allow-read=${functionsDir},${socket}`,
    `--allow-write=${socket}`,
    join(REPO, "localcloud", "functions-runner.ts"),
  ];
  const env = {
    PATH: process.env.PATH,
    HOME: process.env.HOME,
    DENO_DIR: denoDir,
    DENO_NO_UPDATE_CHECK: "1",
    // Downloads of npm packages may pass a proxy whose certificate only the system trusts.
    DENO_TLS_CA_STORE: "mozilla,system",
    DENO_NO_PACKAGE_JSON: "1",
    NO_COLOR: "1",
    FUNCTIONS_PORT: "0",
  };
  return startChild("edge functions", join(REPO, "node_modules", ".bin", "deno"), args, env, log);
}

export async function startLocalCloud(options: LocalCloudOptions = {}): Promise<LocalCloud> {
  const temporaryDir = options.dataDir === undefined ? mkdtempSync(join(tmpdir(), "localcloud-")) : undefined;
  const dataDir = options.dataDir ?? (temporaryDir as string);
  mkdirSync(dataDir, { recursive: true });
  const cleanups: (() => unknown)[] = [];
  if (temporaryDir !== undefined) cleanups.push(() => rmSync(temporaryDir, { recursive: true, force: true }));
  const cleanUp = async () => {
    for (const cleanup of cleanups.reverse()) {
      try {
        await cleanup();
      } catch (error) {
        console.error("localcloud: stopping failed:", error);
      }
    }
    cleanups.length = 0;
  };

  try {
    const cluster: Cluster = startCluster(temporaryDir === undefined ? join(dataDir, "postgres") : undefined);
    cleanups.push(() => cluster.stop());
    const db = await cluster.connect();
    cleanups.push(() => db.end());
    await applySchema(db);

    const secretFile = join(dataDir, "jwt-secret");
    const keys = apiKeys(secretFile, ensureJwtSecret(secretFile));

    const functions = startFunctions(cluster.socketDir, options.log);
    cleanups.push(() => functions.stop());
    const [, functionsUrl] = await functions.waitForLine(/^functions listening on (http:\/\/\S+)$/, START_TIMEOUT_MS);

    const mailKey = randomBytes(24).toString("hex");
    const devKey = randomBytes(24).toString("hex");
    const server = startChild(
      "localcloud",
      localcloudBinary(),
      [],
      {
        PATH: process.env.PATH,
        LOCALCLOUD_PORT: String(options.port ?? 0),
        LOCALCLOUD_DB: `host=${cluster.socketDir} dbname=postgres user=authenticator`,
        LOCALCLOUD_JWT_SECRET_FILE: secretFile,
        LOCALCLOUD_FUNCTIONS_URL: functionsUrl,
        LOCALCLOUD_FUNCTIONS_WITHOUT_JWT: functionsWithoutJwt(
          readFileSync(join(REPO, "supabase", "config.toml"), "utf8"),
        ).join(","),
        LOCALCLOUD_MAIL_KEY: mailKey,
        LOCALCLOUD_DEV_KEY: devKey,
        ...(options.realtimeSocketsPerAddress === undefined
          ? {}
          : { LOCALCLOUD_REALTIME_SOCKETS_PER_ADDRESS: String(options.realtimeSocketsPerAddress) }),
        ...(options.realtimeQueuedBytesPerAddress === undefined
          ? {}
          : { LOCALCLOUD_REALTIME_QUEUED_BYTES_PER_ADDRESS: String(options.realtimeQueuedBytesPerAddress) }),
      },
      options.log,
    );
    cleanups.push(() => server.stop());
    const [, url = ""] = await server.waitForLine(/^localcloud listening on (http:\/\/\S+)$/, START_TIMEOUT_MS);

    // The environment a hosted project gives its functions, and the mail API pointed at the outbox.
    const functionsEnvironment = {
      SUPABASE_URL: url,
      SUPABASE_ANON_KEY: keys.anon,
      SUPABASE_SERVICE_ROLE_KEY: keys.serviceRole,
      // The functions' own role, never the superuser. A socket directory cannot be a URL's host: postgres.js
      // takes it, and the user, from PG*.
      FUNCTIONS_DB_URL: "postgresql:///postgres",
      PGHOST: cluster.socketDir,
      PGUSER: "kinloom_functions",
      MAIL_API_URL: `${url}/_dev/mail/send`,
      MAIL_API_KEY: mailKey,
      MAIL_FROM: "Kinloom <kinloom@localhost>",
    };
    // Standard input stays open: the runner exits when it closes, even if this process is killed.
    functions.process.stdin?.write(`${JSON.stringify(functionsEnvironment)}\n`);
    await functions.waitForLine(/^functions ready/, START_TIMEOUT_MS);

    return {
      url,
      publicKey: keys.anon,
      serviceKey: keys.serviceRole,
      devKey,
      async mails() {
        const response = await fetch(`${url}/_dev/mail`, { headers: { authorization: `Bearer ${devKey}` } });
        if (!response.ok) throw new Error(`GET /_dev/mail answered ${response.status}`);
        return (await response.json()) as Mail[];
      },
      async sql<Row>(query: string, params: unknown[] = []) {
        return (await db.query(query, params)).rows as Row[];
      },
      stop: cleanUp,
    };
  } catch (error) {
    await cleanUp();
    throw error;
  }
}
