// The functions' own database connection (SUPABASE_DB_URL, as the hosted service provides it). It bypasses
// the access rules, so every query here must itself restrict what the verified caller may reach.

import postgres from "npm:postgres@3.4.11";
import { setting } from "./http.ts";

let connection: postgres.Sql | undefined;

export function database(): postgres.Sql {
  connection ??= postgres(setting("SUPABASE_DB_URL"), { max: 4, idle_timeout: 30 });
  return connection;
}
