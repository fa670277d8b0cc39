/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import { pageBuild } from "./build-setup/config.ts";

// The pages that share the common bundles; `vite.editor.config.ts` builds the editor's own.
export default defineConfig({
  ...pageBuild("common"),
  test: {
    environment: "happy-dom",
    include: [
      "build-setup/**/*.test.ts",
      "shared/**/*.test.{ts,tsx}",
      "*_window/**/*.test.{ts,tsx}",
    ],
    restoreMocks: true,
    unstubGlobals: true,
    // The grid's largest tables take seconds on a busy two-core machine; no test asserts on time.
    testTimeout: 30_000,
  },
});
