import { chmodSync, existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";
import { giveToPostgres, runPg } from "../supabase/local/tempCluster";

/** A PostgreSQL 15 cluster reachable only through a socket in `socketDir`. */
export interface Cluster {
  socketDir: string;
  /** A client connected as the superuser. */
  connect(): Promise<pg.Client>;
  /** Stops the server; a temporary cluster is removed as well. */
  stop(): void;
}

function isRunning(data: string): boolean {
  try {
    runPg("pg_ctl", ["-D", data, "status"]);
    return true;
  } catch {
    return false;
  }
}

/**
 * Starts the cluster kept in `dir`, creating it on first use, or a throw-away one in a temporary directory
 * when `dir` is undefined. A cluster left running by an earlier run that did not stop cleanly is reused.
 */
export function startCluster(dir?: string): Cluster {
  const temporary = dir === undefined;
  const root = temporary ? mkdtempSync(join(tmpdir(), "localcloud-pg-")) : dir;
  mkdirSync(root, { recursive: true });
  giveToPostgres(root);
  // The socket lives here and trusts whoever reaches it: the server's user alone may enter.
  chmodSync(root, 0o700);
  const data = join(root, "data");
  try {
    if (!existsSync(join(data, "PG_VERSION"))) {
      runPg("initdb", ["-D", data, "-U", "postgres", "--auth=trust", ...(temporary ? ["--no-sync"] : [])]);
    }
    if (!isRunning(data)) {
      // Logical WAL as on the hosted service, so that publications behave the same.
      const durability = temporary ? " -c fsync=off" : "";
      const options = `-k ${root} -c listen_addresses='' -c wal_level=logical${durability}`;
      runPg("pg_ctl", ["-D", data, "-o", options, "-l", join(root, "log"), "-w", "start"]);
    }
  } catch (error) {
    if (temporary) rmSync(root, { recursive: true, force: true });
    throw error;
  }
  return {
    socketDir: root,
    async connect() {
      const client = new pg.Client({ host: root, user: "postgres", database: "postgres" });
      await client.connect();
      return client;
    },
    stop() {
      try {
        // Ctrl-C in a terminal reaches the server too, which then shuts down by itself.
        if (isRunning(data)) runPg("pg_ctl", ["-D", data, "-m", temporary ? "immediate" : "fast", "-w", "stop"]);
      } finally {
        if (temporary) rmSync(root, { recursive: true, force: true });
      }
    },
  };
}
