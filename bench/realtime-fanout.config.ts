import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The realtime fan-out benchmark runs only on request:
// `npx vitest run --config bench/realtime-fanout.config.ts` (needs localcloud built, see localcloud/launch.ts).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/realtime-fanout.bench-run.ts"],
    environment: "node",
    testTimeout: 900_000,
    hookTimeout: 180_000,
  },
});
