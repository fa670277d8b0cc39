// Builds a page that exists for the page tests only (tests/pages/NAME) into a fresh folder, and
// gives that folder; the caller removes it.
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";

export async function buildTestPage(name: string): Promise<string> {
  const outDir = await mkdtemp(path.join(tmpdir(), `tovik-page-${name}-`));
  await build({
    root: path.join(import.meta.dirname, name),
    configFile: false,
    publicDir: false,
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, modulePreload: false, target: "es2022" },
  });
  return outDir;
}
