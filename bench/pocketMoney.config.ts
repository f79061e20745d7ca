import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Pocket money balances on the five-year document: `npm run bench:pocket-money`.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL("..", import.meta.url)),
    include: ["bench/pocketMoney.bench-run.ts"],
    environment: "node",
    testTimeout: 300_000,
  },
});
