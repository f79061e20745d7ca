// What the schema's tests share: a PostgreSQL of their own with the schema applied twice (it must be
// safe to apply again), statements run as a caller would reach them, and users to act as.

import { randomUUID } from "node:crypto";
import { join } from "node:path";
import pg from "pg";
import { afterAll, beforeAll } from "vitest";
import { applySqlFile, type Cluster, startCluster } from "../localcloud/cluster";

export type Outcome = { rows: Record<string, unknown>[] } | { error: string };

export interface SchemaDatabase {
  /** The connection, as the database's owner. */
  readonly db: pg.Client;
  /**
   * Runs one statement in its own transaction as a caller: a user id, "anon" for the anonymous key,
   * or "functions" for the edge functions' role. A refused statement gives its error code.
   */
  run(who: string, sql: string, params?: unknown[]): Promise<Outcome>;
  /** A new account, by id. */
  newUser(): Promise<string>;
}

/** Starts the database before the file's tests and stops it after them. */
export function useSchemaDatabase(): SchemaDatabase {
  let cluster: Cluster | undefined;
  let db: pg.Client | undefined;

  beforeAll(async () => {
    cluster = startCluster();
    db = await cluster.connect();
    for (let run = 0; run < 2; run++) {
      await applySqlFile(db, join(import.meta.dirname, "local", "auth.sql"));
      await applySqlFile(db, join(import.meta.dirname, "schema-v2.sql"));
    }
  });

  afterAll(async () => {
    await db?.end();
    cluster?.stop();
  });

  const connection = (): pg.Client => {
    if (!db) throw new Error("the database is not started yet");
    return db;
  };

  return {
    get db() {
      return connection();
    },
    async run(who, sql, params = []) {
      const db = connection();
      await db.query("begin");
      try {
        if (who === "functions") {
          await db.query("set local role kinloom_functions");
        } else {
          await db.query(who === "anon" ? "set local role anon" : "set local role authenticated");
          const claims = who === "anon" ? { role: "anon" } : { sub: who, role: "authenticated" };
          await db.query("select set_config('request.jwt.claims', $1, true)", [JSON.stringify(claims)]);
        }
        const result = await db.query(sql, params);
        await db.query("commit");
        return { rows: result.rows };
      } catch (error) {
        await db.query("rollback");
        if (error instanceof pg.DatabaseError && error.code !== undefined) return { error: error.code };
        throw error;
      }
    },
    async newUser() {
      const id = randomUUID();
      await connection().query("insert into auth.users (id, email) values ($1, $2)", [id, `${id}@example.com`]);
      return id;
    },
  };
}
