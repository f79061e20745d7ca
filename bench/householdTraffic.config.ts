import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The household traffic benchmark runs only on request:
// `npx vitest run --config bench/householdTraffic.config.ts` (needs localcloud built, see localcloud/launch.ts).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/householdTraffic.bench-run.ts"],
    environment: "node",
    testTimeout: 7_200_000,
    hookTimeout: 300_000,
  },
});
