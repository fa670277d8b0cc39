// What the menu page tests share: the window sizes of the window manager's table, sample records,
// and opening a menu page at its window's size against a quiet fake native side.
import sizes from "../../../src/wm/popup_sizes.json" with { type: "json" };
import type { PageBrowser } from "./harness.ts";

export type MenuWindow = "file_actions" | "multi_file_actions" | "pdf_tools" | "cloud_actions";

// The height the window manager gives a file menu with these optional rows and clouds.
export function fileMenuHeight(optionalRows: number, clouds: number): number {
  const rows = sizes.fileMenuRows;
  return (
    sizes.popups.file_actions.height +
    rows.optionalRow * optionalRows +
    (clouds > 0 ? rows.cloudsBase + rows.cloudRow * clouds : 0)
  );
}

export function pdfToolsSize(pdfs: number): { width: number; height: number } {
  return pdfs > 1 ? sizes.pdfToolsMany : sizes.popups.pdf_tools;
}

export const menuWidth = sizes.popups.file_actions.width;

export function file(name: string, extra: Record<string, unknown> = {}) {
  return {
    name,
    folder: "Tovik",
    size: 2048,
    width: 640,
    height: 480,
    path: `/__tovik/storage/storage/Tovik/${encodeURIComponent(name)}`,
    ...extra,
  };
}

export function connected(...providers: string[]) {
  return providers.map((provider) => ({ provider, state: "connected" }));
}

// Channels the menus call; each answers null unless a test sets its own handler.
const quiet = [
  "get-accent-color",
  "get-font-size",
  "get-platform-capabilities",
  "get-cloud-statuses",
  "file-rename-selected",
  "multi-file-rename-selected",
  "show-file-properties",
  "show-files-properties",
  "delete-file",
  "delete-selected-files",
  "open-editor",
  "copy-file-to",
  "move-file-to",
  "copy-selected-to",
  "move-selected-to",
  "zip-files",
  "create-pdf-from-files",
  "show-in-folder",
  "open-pdf-tools",
  "cancel-close-pdf-tools",
  "schedule-close-pdf-tools",
  "open-cloud-actions",
  "close-cloud-actions",
  "cancel-close-cloud-actions",
  "schedule-close-cloud-actions",
  "set-cloud-actions-locked",
  "merge-pdfs",
  "compress-each-pdf",
  "merge-and-compress-pdfs",
];

const clockStart = Date.UTC(2026, 2, 3, 9, 0, 0);

export interface OpenMenu {
  width?: number;
  height: number;
  theme?: "light" | "dark";
  clouds?: unknown[];
  capabilities?: unknown;
  clock?: boolean;
}

export async function openMenu(browser: PageBrowser, window: MenuWindow, options: OpenMenu) {
  const { native } = browser;
  for (const channel of quiet) if (!native.handlers.has(channel)) native.handlers.set(channel, () => null);
  native.handlers.set("get-accent-color", () => "default");
  native.handlers.set("get-font-size", () => "16px");
  if (options.clouds) native.handlers.set("get-cloud-statuses", () => options.clouds);
  if (options.capabilities !== undefined) {
    native.handlers.set("get-platform-capabilities", () => options.capabilities);
  }
  if (options.theme) native.syncAnswers.set("get-theme", { result: options.theme });
  const page = browser.page();
  await page.setViewportSize({ width: options.width ?? menuWidth, height: options.height });
  if (options.clock) await page.clock.install({ time: clockStart });
  await browser.open(window);
  // The clock moves only when a test runs it.
  if (options.clock) await page.clock.pauseAt(clockStart + 60_000);
  // The start-up requests have been answered once both have been asked and the page is idle.
  await page.waitForFunction(() => document.readyState === "complete");
}

// The calls a test cares about, without the start-up reads.
export function actionCalls(browser: PageBrowser): [string, unknown[]][] {
  const startup = new Set(["get-accent-color", "get-font-size", "get-platform-capabilities", "get-cloud-statuses"]);
  return browser.native.calls.filter((c) => !startup.has(c.channel)).map((c) => [c.channel, c.args]);
}
