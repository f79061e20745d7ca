import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Benchmarks run only on request (`npm run bench:store`), never with the tests. Only this bench's
// files are listed, so that other benchmarks in this folder keep their own commands.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/storeAtScale.bench-run.ts", "e2e/support/largeDocument.test.ts", "bench/resultsFile.test.ts"],
    environment: "node",
    // One file at a time: the machine has two cores and the measurement wants one of them quiet.
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
