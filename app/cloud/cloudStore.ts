import type { FamilyState } from "../state/types";
import { type CloudClient, getCloudClient } from "./client";

/** A failed read of a stored copy; the caller must not take it for an empty copy. */
export class CloudReadError extends Error {}
/** A write that did not reach the cloud (refused, or the service could not be reached). */
export class CloudWriteError extends Error {}

/** A stored copy of the document and the number of writes that made it. */
export interface StoredCopy {
  state: FamilyState;
  version: number;
}

/**
 * What a write made onto a known version comes to: the copy's new version, or "conflict" when
 * another write landed first (the caller pulls, merges and writes again).
 */
export type PushOutcome = { written: number } | "conflict";

/** One stored copy: a household's shared row, or an account's backup row. */
export interface CopyCloud {
  /** The stored copy, or none when there is none; throws CloudReadError when the read fails. */
  pull(): Promise<StoredCopy | null>;
  /**
   * Writes the document onto the given version, or as the first copy when `onto` is null;
   * throws CloudWriteError when the write fails.
   */
  push(state: FamilyState, onto: number | null): Promise<PushOutcome>;
  /** The stored copy's version alone, or none when there is no copy; throws CloudReadError. */
  version(): Promise<number | null>;
}

export interface CloudStore {
  household(householdId: string, userId: string): CopyCloud;
  backup(userId: string): CopyCloud;
}

type CopyTable = "household_state" | "user_backups";

/** A row's copy, or none: a row without a state (or a version) counts as no row. */
function storedCopy(row: unknown): StoredCopy | null {
  const { state, version } = (row ?? {}) as { state?: unknown; version?: unknown };
  if (!state || typeof state !== "object" || typeof version !== "number") return null;
  return { state: state as FamilyState, version };
}

interface CopyRow {
  table: CopyTable;
  key: { column: string; value: string };
  /** The columns written besides the key. */
  fields: Record<string, unknown>;
  pullLabel: string;
  pushLabel: string;
}

/** The stored copies reached through the given connection. */
export function cloudStoreOn(getClient: () => Promise<CloudClient | null>): CloudStore {
  const copy = (row: CopyRow): CopyCloud => {
    /** The copy's row with the given columns, or none; a failed read throws. */
    const read = async (columns: string): Promise<Record<string, unknown> | null> => {
      const client = await getClient();
      if (!client) return null;
      const { data, error } = await client
        .from(row.table)
        .select(columns)
        .eq(row.key.column, row.key.value)
        .maybeSingle();
      if (error) {
        console.warn(row.pullLabel, error);
        throw new CloudReadError(error.message);
      }
      return data as Record<string, unknown> | null;
    };
    return {
      async pull() {
        return storedCopy(await read("state, version"));
      },

      async version() {
        const version = (await read("version"))?.version;
        return typeof version === "number" ? version : null;
      },

      async push(state, onto) {
        const client = await getClient();
        if (!client) throw new CloudWriteError("not connected");
        try {
          const table = client.from(row.table);
          const { data, error } =
            onto === null
              ? await table.insert({ [row.key.column]: row.key.value, ...row.fields, state }).select("version")
              : await table
                  .update({ ...row.fields, state })
                  .eq(row.key.column, row.key.value)
                  .eq("version", onto)
                  .select("version");
          // A first copy that another device wrote meanwhile is a conflict like any other.
          if (error?.code === "23505") return "conflict";
          if (error) throw new CloudWriteError(error.message);
          const version = (data as { version?: unknown }[] | null)?.[0]?.version;
          return typeof version === "number" ? { written: version } : "conflict";
        } catch (thrown) {
          console.warn(row.pushLabel, thrown);
          throw thrown instanceof CloudWriteError ? thrown : new CloudWriteError(String(thrown));
        }
      },
    };
  };

  return {
    household: (householdId, userId) =>
      copy({
        table: "household_state",
        key: { column: "household_id", value: householdId },
        fields: { updated_by: userId },
        pullLabel: "pullState failed",
        pushLabel: "pushState failed",
      }),
    backup: (userId) =>
      copy({
        table: "user_backups",
        key: { column: "user_id", value: userId },
        fields: {},
        pullLabel: "pullBackup failed",
        pushLabel: "pushBackup failed",
      }),
  };
}

export const cloudStore = cloudStoreOn(getCloudClient);
