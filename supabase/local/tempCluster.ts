import { execFileSync } from "node:child_process";
import { chownSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";

export const PG_BIN = "/usr/lib/postgresql/15/bin";

/** A throw-away PostgreSQL 15 cluster in a temporary directory, reachable only through its socket. */
export interface TempCluster {
  /** The directory holding the socket: the `host` for a client. */
  socketDir: string;
  /** A client connected as the superuser. */
  connect(): Promise<pg.Client>;
  /** Stops the server and removes the directory. */
  remove(): void;
}

// initdb and pg_ctl refuse to run as root; as root, run them as the postgres user in a directory it owns.
export function runPg(tool: string, args: string[]): void {
  const asRoot = process.getuid?.() === 0;
  const [cmd, argv] = asRoot
    ? ["runuser", ["-u", "postgres", "--", join(PG_BIN, tool), ...args]]
    : [join(PG_BIN, tool), args];
  execFileSync(cmd, argv, { stdio: "pipe" });
}

/** As root, hands a directory to the postgres user so that the server can write there. */
export function giveToPostgres(dir: string): void {
  if (process.getuid?.() !== 0) return;
  const uid = Number(execFileSync("id", ["-u", "postgres"]).toString().trim());
  const gid = Number(execFileSync("id", ["-g", "postgres"]).toString().trim());
  chownSync(dir, uid, gid);
}

export function startTempCluster(): TempCluster {
  const dir = mkdtempSync(join(tmpdir(), "kinloom-pg-"));
  giveToPostgres(dir);
  const data = join(dir, "data");
  try {
    runPg("initdb", ["-D", data, "-U", "postgres", "--auth=trust", "--no-sync"]);
    // Logical WAL as on the hosted service, so that publications behave the same.
    const options = `-k ${dir} -c listen_addresses='' -c wal_level=logical -c fsync=off`;
    runPg("pg_ctl", ["-D", data, "-o", options, "-l", join(dir, "log"), "-w", "start"]);
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  return {
    socketDir: dir,
    async connect() {
      const client = new pg.Client({ host: dir, user: "postgres", database: "postgres" });
      await client.connect();
      return client;
    },
    remove() {
      try {
        runPg("pg_ctl", ["-D", data, "-m", "immediate", "-w", "stop"]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

/** Runs a whole SQL file as one batch, as the hosted SQL editor does. */
export async function applySqlFile(client: pg.Client, path: string): Promise<void> {
  await client.query(readFileSync(path, "utf8"));
}
