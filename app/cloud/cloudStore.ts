import type { FamilyState } from "../state/types";
import { type CloudClient, getCloudClient } from "./client";

/** A failed read of a stored copy; the caller must not take it for an empty copy. */
export class CloudReadError extends Error {}

type CopyTable = "household_state" | "user_backups";

/** A row's copy, or none: a row without a state counts as no row. */
function storedCopy(row: unknown): FamilyState | null {
  const state = (row as { state?: unknown } | null)?.state;
  return state && typeof state === "object" ? (state as FamilyState) : null;
}

export interface CloudStore {
  /** The household's stored copy, or none when it has none; throws when the read fails. */
  pullState(householdId: string): Promise<FamilyState | null>;
  /** Replaces the household's stored copy; a failure is logged, never thrown. */
  pushState(householdId: string, state: FamilyState, userId: string): Promise<void>;
  pullBackup(userId: string): Promise<FamilyState | null>;
  pushBackup(userId: string, state: FamilyState): Promise<void>;
  /**
   * Live changes of the household's copy. `onState` gets the new copy, or null when the change
   * arrived without it (the hosted realtime leaves large values out); returns the unsubscribe.
   */
  subscribeHouseholdState(householdId: string, onState: (state: FamilyState | null) => void): () => void;
}

/** The stored copies reached through the given connection. */
export function cloudStoreOn(getClient: () => Promise<CloudClient | null>): CloudStore {
  const leavingChannels: LeavingChannels = new Map();

  async function pullCopy(table: CopyTable, column: string, id: string, label: string): Promise<FamilyState | null> {
    const client = await getClient();
    if (!client) return null;
    const { data, error } = await client.from(table).select("state").eq(column, id).maybeSingle();
    if (error) {
      console.warn(label, error);
      throw new CloudReadError(error.message);
    }
    return storedCopy(data);
  }

  async function pushCopy(table: CopyTable, row: Record<string, unknown>, conflict: string, label: string) {
    try {
      const client = await getClient();
      if (!client) return;
      const { error } = await client.from(table).upsert(row, { onConflict: conflict });
      if (error) console.warn(label, error);
    } catch (thrown) {
      // The local document is unaffected; the next change pushes the whole document again.
      console.warn(label, thrown);
    }
  }

  return {
    pullState: (householdId) => pullCopy("household_state", "household_id", householdId, "pullState failed"),
    pushState: (householdId, state, userId) =>
      pushCopy(
        "household_state",
        { household_id: householdId, state, updated_by: userId },
        "household_id",
        "pushState failed",
      ),
    pullBackup: (userId) => pullCopy("user_backups", "user_id", userId, "pullBackup failed"),
    pushBackup: (userId, state) => pushCopy("user_backups", { user_id: userId, state }, "user_id", "pushBackup failed"),
    subscribeHouseholdState: (householdId, onState) => subscribeOn(getClient, leavingChannels, householdId, onState),
  };
}

interface StateChange {
  eventType: string;
  new: Record<string, unknown>;
}

/** Channels still leaving, by topic: the client hands out the old channel while it leaves. */
type LeavingChannels = Map<string, Promise<unknown>>;

function subscribeOn(
  getClient: () => Promise<CloudClient | null>,
  leavingChannels: LeavingChannels,
  householdId: string,
  onState: (state: FamilyState | null) => void,
): () => void {
  const topic = `household_state:${householdId}`;
  let ended = false;
  let remove: (() => void) | null = null;

  const onChange = (change: StateChange) => {
    if (ended || change.eventType === "DELETE") return;
    if (!("state" in change.new)) onState(null);
    else {
      const state = storedCopy(change.new);
      if (state) onState(state);
    }
  };

  const open = async (client: CloudClient) => {
    await leavingChannels.get(topic);
    if (ended) return;
    const channel = client
      .channel(topic)
      .on(
        "postgres_changes",
        { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${householdId}` },
        onChange,
      )
      .subscribe();
    remove = () => {
      const leaving = client.removeChannel(channel).finally(() => {
        if (leavingChannels.get(topic) === leaving) leavingChannels.delete(topic);
      });
      leavingChannels.set(topic, leaving);
    };
  };

  void getClient()
    .then((client) => (client ? open(client) : undefined))
    .catch((thrown: unknown) => console.warn("subscribeHouseholdState failed", thrown));

  return () => {
    ended = true;
    remove?.();
  };
}

export const { pullState, pushState, pullBackup, pushBackup, subscribeHouseholdState } = cloudStoreOn(getCloudClient);
