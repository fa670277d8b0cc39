import { defineConfig } from "vitest/config";

// The page tests in headless Chromium; they need the built pages (`npm run build`).
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A save or a render on a busy two-core machine can take longer than a poll's default second.
    expect: { poll: { timeout: 10_000 } },
  },
});
