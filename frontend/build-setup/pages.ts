// The pages of the program: one folder "<window>_window" per window, each with an index.html that
// loads the shell's run-time script, the page's early requests (the folder's early.ts, when it has
// one), then the shared client and the page's own script (the folder's main.tsx, once the page
// has one).
import { existsSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

export type Bundle = "common" | "editor";

interface Page {
  window: string;
  title: string;
  // Popups, settings and editor pages use the smaller corner radius.
  medium: boolean;
  bundle: Bundle;
  // The page's content security policy, when it has one of its own.
  policy?: string;
}

function page(window: string, title: string, medium = true, bundle: Bundle = "common", policy?: string): Page {
  return { window, title, medium, bundle, ...(policy ? { policy } : {}) };
}

// The editor shows documents from anywhere: nothing but the program's own scripts runs, pdf.js may
// compile its WebAssembly decoders and start its worker from the program's files, and what a
// document holds can load nothing from elsewhere.
export const EDITOR_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "worker-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' blob: data:",
  "font-src 'self' data:",
  "connect-src 'self'",
  "object-src 'none'",
  "frame-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join("; ");

const pages: readonly Page[] = [
  page("drop", "Tovik", false),
  page("settings", "Settings"),
  page("editor", "Tovik Editor", true, "editor", EDITOR_POLICY),
  page("toast", "Tovik", false),
  page("options", "Options"),
  page("general_actions", "General Actions"),
  page("position_actions", "Position Actions"),
  page("file_actions", "Actions"),
  page("multi_file_actions", "Actions"),
  page("pdf_tools", "PDF Tools"),
  page("cloud_actions", "Cloud Actions"),
  page("quick_actions", "Quick Actions"),
  page("folder_rename", "Rename Folder"),
];

// Served by the desktop shell itself, never bundled: the copy a page loads does nothing when the
// shell already injected its run-time at document start.
const SHELL_RUNTIME_URL = "/__tovik/shell.js";

const CLIENT_ENTRY = "/shared/client/main.ts";
const PAGE_SCRIPT = "main.tsx";
// Requests that go out before the framework loads: it may import only what needs no framework.
export const EARLY_SCRIPT = "early.ts";

const rootHtml = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Tovik</title>
  </head>
  <body></body>
</html>
`;

function pageHtml(root: string, p: Page): string {
  const folder = `${p.window}_window`;
  const scripts = [`<script type="module" src="${SHELL_RUNTIME_URL}" vite-ignore></script>`];
  if (existsSync(path.join(root, folder, EARLY_SCRIPT))) {
    scripts.push(`<script type="module" src="/${folder}/${EARLY_SCRIPT}"></script>`);
  }
  scripts.push(`<script type="module" src="${CLIENT_ENTRY}"></script>`);
  if (existsSync(path.join(root, folder, PAGE_SCRIPT))) {
    scripts.push(`<script type="module" src="/${folder}/${PAGE_SCRIPT}"></script>`);
  }
  const bodyClass = p.medium ? ` class="medium"` : "";
  const policy = p.policy ? `\n    <meta http-equiv="Content-Security-Policy" content="${p.policy}" />` : "";
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />${policy}
    <title>${p.title}</title>
    ${scripts.join("\n    ")}
  </head>
  <body${bodyClass}>
    <div id="root"></div>
  </body>
</html>
`;
}

// Makes each page's index.html from the table above; there are no HTML files in the sources.
export function pagesPlugin(root: string, bundle: Bundle): Plugin {
  const byId = new Map<string, Page>();
  for (const p of pages) {
    if (p.bundle === bundle) byId.set(path.join(root, `${p.window}_window`, "index.html"), p);
  }
  return {
    name: "tovik-pages",
    config() {
      return { build: { rolldownOptions: { input: [...byId.keys()] } } };
    },
    resolveId(id) {
      const full = byId.has(id) ? id : path.join(root, id);
      return byId.has(full) ? full : null;
    },
    load(id) {
      const p = byId.get(id);
      return p ? pageHtml(root, p) : null;
    },
    generateBundle() {
      if (bundle === "common") {
        this.emitFile({ type: "asset", fileName: "index.html", source: rootHtml });
      }
    },
  };
}
