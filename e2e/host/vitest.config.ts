import { defineConfig } from "vitest/config";

// Tests of the real window through WebKitWebDriver; they need the automation build of the host
// (`make build` makes build/kinloom-automation) and Xvfb.
export default defineConfig({
  test: {
    include: ["e2e/host/*.host.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
