import type { SupabaseClient } from "@supabase/supabase-js";
import { sessionStorageKey } from "./keptSession";
import { builtInCloudSettings } from "./settings";

export type CloudClient = SupabaseClient;

let client: Promise<CloudClient> | null = null;

/**
 * The one connection to the cloud, made on first use. None when either setting is empty; the
 * settings are looked at again on the next call. supabase-js is loaded only here, on demand, so
 * the first paint never waits for it.
 */
export function getCloudClient(): Promise<CloudClient | null> {
  if (client) return client;
  // The settings are read here as the build wrote them, so that a build without them leaves
  // supabase-js out of its files altogether.
  if (!(import.meta.env.CLOUD_URL && import.meta.env.CLOUD_PUBLIC_KEY)) return Promise.resolve(null);
  const settings = builtInCloudSettings;
  client = import("@supabase/supabase-js").then(({ createClient }) =>
    createClient(settings.url, settings.publicKey, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: true,
        storageKey: sessionStorageKey(settings.url),
      },
    }),
  );
  // A chunk that failed to load is tried again on the next call instead of failing for the whole run.
  client.catch(() => {
    client = null;
  });
  return client;
}
