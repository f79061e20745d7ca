import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["supabase/**/*.test.ts", "localcloud/**/*.test.ts"],
    // The edge functions' pure parts are unit tests (vitest.config.ts).
    exclude: ["supabase/functions/**", "**/node_modules/**"],
    environment: "node",
    // Creating and starting a PostgreSQL cluster, the functions and the server takes a while on a busy machine.
    hookTimeout: 120_000,
    // Contract tests wait for mails, refreshes and live changes through real servers.
    testTimeout: 30_000,
    // Each file starts its own cloud; on two cores several at once only slow each other down.
    fileParallelism: false,
  },
});
