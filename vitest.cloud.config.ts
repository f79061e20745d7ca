import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["supabase/**/*.test.ts"],
    environment: "node",
    // Creating and starting a PostgreSQL cluster takes a few seconds on a busy machine.
    hookTimeout: 60_000,
  },
});
