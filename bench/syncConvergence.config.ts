import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The long convergence run: `npx vitest run --config bench/syncConvergence.config.ts`.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/syncConvergence.bench-run.ts"],
    environment: "node",
    testTimeout: 3_600_000,
  },
});
