import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["app/**/*.test.{ts,tsx}", "supabase/functions/**/*.test.ts"],
    environment: "node",
  },
});
