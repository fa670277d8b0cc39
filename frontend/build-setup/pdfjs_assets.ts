// pdf.js's worker and data files, copied as they ship into "pdfjs/" of the build, where the
// editor page finds them beside its own folder. Scripting is never offered, so its interpreter
// stays out. The decoders' script builds stay in: WebKitGTK cannot compile the JPEG 2000 decoder's
// WebAssembly (it uses relaxed SIMD), and pdf.js's worker then loads the script build instead.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

const FOLDERS = ["cmaps", "standard_fonts", "wasm", "iccs"] as const;
const LEFT_OUT = /^quickjs/;

// The files to copy: their path in the build and where they come from.
export function pdfjsAssetFiles(distRoot: string): { fileName: string; source: string }[] {
  const files = [{ fileName: "pdfjs/pdf.worker.min.mjs", source: path.join(distRoot, "build", "pdf.worker.min.mjs") }];
  for (const folder of FOLDERS) {
    for (const name of readdirSync(path.join(distRoot, folder)).sort()) {
      if (LEFT_OUT.test(name)) continue;
      files.push({ fileName: `pdfjs/${folder}/${name}`, source: path.join(distRoot, folder, name) });
    }
  }
  return files;
}

export function pdfjsAssetsPlugin(distRoot: string): Plugin {
  return {
    name: "tovik-pdfjs-assets",
    generateBundle() {
      for (const { fileName, source } of pdfjsAssetFiles(distRoot)) {
        this.emitFile({ type: "asset", fileName, source: readFileSync(source) });
      }
    },
  };
}
