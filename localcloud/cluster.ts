import { execFileSync } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";

const PG_BIN = "/usr/lib/postgresql/15/bin";

/** A PostgreSQL 15 cluster reachable only through a socket in `socketDir`. */
export interface Cluster {
  /** The directory holding the socket: the `host` for a client. */
  socketDir: string;
  /** A client connected as the superuser. */
  connect(): Promise<pg.Client>;
  /** Stops the server; a temporary cluster is removed as well. */
  stop(): void;
}

// initdb and pg_ctl refuse to run as root; as root, run them as the postgres user in a directory it owns.
function runPg(tool: string, args: string[]): void {
  const asRoot = process.getuid?.() === 0;
  const [cmd, argv] = asRoot
    ? ["runuser", ["-u", "postgres", "--", join(PG_BIN, tool), ...args]]
    : [join(PG_BIN, tool), args];
  execFileSync(cmd, argv, { stdio: "pipe" });
}

/** As root, hands a directory to the postgres user so that the server can write there. */
function giveToPostgres(dir: string): void {
  if (process.getuid?.() !== 0) return;
  const uid = Number(execFileSync("id", ["-u", "postgres"]).toString().trim());
  const gid = Number(execFileSync("id", ["-g", "postgres"]).toString().trim());
  chownSync(dir, uid, gid);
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

/** Runs a whole SQL file as one batch, as the hosted SQL editor does. */
export async function applySqlFile(client: pg.Client, path: string): Promise<void> {
  await client.query(readFileSync(path, "utf8"));
}
