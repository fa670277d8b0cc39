import { defineConfig } from "vitest/config";

// The page tests that run in WebKitGTK through webkit_page_runner (TOVIK_WEBKIT_RUNNER) on an X
// display; they need the built pages. The display tests of CTest run them.
export default defineConfig({
  test: {
    include: ["tests/webkit/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
