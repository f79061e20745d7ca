import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The screens in the program's window, only on request: `npm run bench:screens-window` (needs
// build/kinloom-automation and Xvfb).
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/screensWindow.bench-run.ts"],
    environment: "node",
    testTimeout: 3_600_000,
    hookTimeout: 120_000,
  },
});
