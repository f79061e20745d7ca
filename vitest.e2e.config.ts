import { defineConfig } from "vitest/config";

// Browser tests of the built app (run `npm run build` first). One file at a time: the machine has two cores.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
