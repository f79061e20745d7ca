import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The app's screens on a large document in Chromium, only on request: `npm run bench:screens`
// (needs a build in dist/, or KINLOOM_DIST_DIR).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/screensAtScale.bench-run.ts"],
    environment: "node",
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
