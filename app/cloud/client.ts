import type { SupabaseClient } from "@supabase/supabase-js";
import { builtInCloudSettings, isCloudConfigured } from "./settings";

export type CloudClient = SupabaseClient;

let client: Promise<CloudClient> | null = null;

/**
 * The one connection to the cloud, made on first use. None when either setting is empty; the
 * settings are looked at again on the next call. supabase-js is loaded only here, on demand, so
 * the first paint never waits for it.
 */
export function getCloudClient(): Promise<CloudClient | null> {
  throw new Error("not implemented");
}
