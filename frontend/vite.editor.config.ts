import { defineConfig } from "vite";
import { pageBuild } from "./build-setup/config.ts";

// The editor page with its own library bundle and its own copy of the shared client and kit.
export default defineConfig(pageBuild("editor"));
