import type { Change, Effect, Path, Refusal } from "../../state/householdLink";
import { type CloudClient, getCloudClient } from "../client";
import { CloudReadError, CloudWriteError, type CopyCloud, cloudStore } from "../cloudStore";

export type { Refusal } from "../../state/householdLink";

/** One version of a household's copy, as the cloud records it: what a device applies to reach it. */
export interface ChangeRow {
  version: number;
  batch: string | null;
  device: string | null;
  /** The effects that made this version, each with its stamp and, on a clash, whose edit it replaced. */
  changes: RowEffect[];
  /** Written whole by an older app: the whole copy must be pulled. */
  whole: boolean;
}

export type RowEffect = Effect & { at?: string; replaced?: { device: string; at: string } };

export type PushAnswer = { version: number; duplicate: boolean; refused: Refusal[] } | "no-copy";

/** A household's copy as changes: pushed through the cloud's function, received as change rows. */
export interface ChangeCloud {
  /** The whole copy: pulled to join, after a gap, and created by the first device. */
  whole: CopyCloud;
  push(device: string, batch: string, changes: readonly Change[]): Promise<PushAnswer>;
  /** The change rows after the given version, oldest first. */
  rowsAfter(version: number): Promise<ChangeRow[]>;
}

export interface RowListener {
  onRow(row: ChangeRow): void;
  /** The channel is (again) joined: rows written while it was not may have been missed. */
  onJoined(): void;
}

function isPath(value: unknown): value is Path {
  return Array.isArray(value) && value.length > 0 && value.every((segment) => typeof segment === "string");
}

function rowEffects(value: unknown): RowEffect[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter(
    (effect): effect is RowEffect =>
      typeof effect === "object" && effect !== null && isPath((effect as { path?: unknown }).path),
  );
}

/** A row as the cloud sends it; null when it is not one, or came without its changes. */
export function changeRow(value: unknown): ChangeRow | null {
  if (typeof value !== "object" || value === null) return null;
  const row = value as Record<string, unknown>;
  const changes = rowEffects(row.changes);
  if (typeof row.version !== "number" || !changes) return null;
  return {
    version: row.version,
    batch: typeof row.batch === "string" ? row.batch : null,
    device: typeof row.device === "string" ? row.device : null,
    changes,
    whole: row.whole === true,
  };
}

function pushAnswer(value: unknown): PushAnswer {
  const answer = (value ?? {}) as { version?: unknown; duplicate?: unknown; rejected?: unknown };
  if (typeof answer.version !== "number") throw new CloudWriteError("the cloud's answer has no version");
  const refused = Array.isArray(answer.rejected)
    ? answer.rejected.filter((item): item is Refusal => isPath((item as { path?: unknown } | null)?.path))
    : [];
  return { version: answer.version, duplicate: answer.duplicate === true, refused };
}

/** Postgres's "no data found": the household has no stored copy yet. */
const NO_COPY = "P0002";

export function changeCloudOn(
  getClient: () => Promise<CloudClient | null>,
  householdId: string,
  userId: string,
): ChangeCloud {
  return {
    whole: cloudStore.household(householdId, userId),

    async push(device, batch, changes) {
      const client = await getClient();
      if (!client) throw new CloudWriteError("not connected");
      const { data, error } = await client.rpc("push_household_changes", {
        household: householdId,
        device,
        batch,
        changes,
      });
      if (error?.code === NO_COPY) return "no-copy";
      if (error) {
        console.warn("pushChanges failed", error);
        throw new CloudWriteError(error.message);
      }
      return pushAnswer(data);
    },

    async rowsAfter(version) {
      const client = await getClient();
      if (!client) throw new CloudReadError("not connected");
      const { data, error } = await client
        .from("household_changes")
        .select("version, batch, device, changes, whole")
        .eq("household_id", householdId)
        .gt("version", version)
        .order("version")
        .limit(1000);
      if (error) {
        console.warn("pullChanges failed", error);
        throw new CloudReadError(error.message);
      }
      return (data ?? []).map(changeRow).filter((row): row is ChangeRow => row !== null);
    },
  };
}

export const changeCloud = (householdId: string, userId: string) => changeCloudOn(getCloudClient, householdId, userId);

/** Follows a household's change rows live; returns the operation that ends it. */
export function subscribeChangeRows(
  getClient: () => Promise<CloudClient | null>,
  householdId: string,
  listener: RowListener,
): () => void {
  // A topic of its own: the client hands out a channel of the same name that is still leaving.
  const topic = `household_changes:${householdId}:${crypto.randomUUID()}`;
  let ended = false;
  let remove: (() => void) | null = null;

  void getClient()
    .then((client) => {
      if (!client || ended) return;
      const channel = client
        .channel(topic)
        .on(
          "postgres_changes",
          { event: "INSERT", schema: "public", table: "household_changes", filter: `household_id=eq.${householdId}` },
          (change: { new: Record<string, unknown> }) => {
            if (ended) return;
            const row = changeRow(change.new);
            // A row too large to travel whole comes without its values: it is fetched instead.
            if (row) listener.onRow(row);
            else listener.onJoined();
          },
        )
        // Called again after every rejoin, as after the connection was lost.
        .subscribe((status) => {
          if (!ended && status === "SUBSCRIBED") listener.onJoined();
        });
      remove = () => void client.removeChannel(channel);
    })
    .catch((thrown: unknown) => console.warn("subscribeChangeRows failed", thrown));

  return () => {
    ended = true;
    remove?.();
  };
}
