// The functions' own database connection, as the role kinloom_functions (FUNCTIONS_DB_URL): it may read
// households and memberships and keep the mail log, nothing more. The access rules let it read every
// household, so every query here must itself restrict what the verified caller may reach.

import postgres from "npm:postgres@3.4.11";
import { setting } from "./http.ts";

let connection: postgres.Sql | undefined;

export function database(): postgres.Sql {
  connection ??= postgres(setting("FUNCTIONS_DB_URL"), { max: 4, idle_timeout: 30 });
  return connection;
}
