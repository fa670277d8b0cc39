import { defineConfig } from "vitest/config";

// The page benchmarks in headless Chromium (bench/); they need the built pages.
export default defineConfig({
  test: {
    dir: "../bench",
    include: ["**/*_bench.ts"],
    environment: "node",
    fileParallelism: false,
  },
});
