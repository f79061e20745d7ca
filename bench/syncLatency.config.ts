import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The sync-latency benchmark runs only on request:
// `npx vitest run --config bench/syncLatency.config.ts` (needs localcloud built, see localcloud/launch.ts).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/syncLatency.bench-run.ts"],
    environment: "node",
    testTimeout: 1_800_000,
    hookTimeout: 180_000,
  },
});
