// What the tests of the parts around the drop page's files share: the shelf behind the page with
// the channels those parts call, and drags from outside the window.
import type { Page } from "playwright-core";
import { type DragRun, type DragStep, engineDragInPage } from "../engine_drag.ts";
import { type DropOptions, openDrop } from "./drop_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import type { PageBrowser } from "./harness.ts";

const quiet = [
  "open-options",
  "open-folder-rename",
  "hide-drop-window",
  "copy-all-to",
  "move-all-to",
  "clear-active-folder",
  "rename-files",
];

export interface ChromeOptions extends DropOptions {
  // Installs the page clock at this time before the page loads; it then moves only when run.
  clockAt?: Date;
}

export async function openChrome(browser: PageBrowser, options: ChromeOptions = {}) {
  const page = browser.page();
  if (options.clockAt) await page.clock.install({ time: options.clockAt });
  const opened = await openDrop(browser, {
    ...options,
    fill: (shelf: FakeShelf) => {
      for (const channel of quiet) browser.native.handlers.set(channel, () => null);
      options.fill?.(shelf);
    },
  });
  if (options.clockAt) await page.clock.pauseAt(options.clockAt.getTime() + 60_000);
  return opened;
}

export function sent(browser: PageBrowser, channel: string): unknown[][] {
  return browser.native.calls.filter((c) => c.channel === channel).map((c) => c.args);
}

// A drag from another program as WebKitGTK delivers it (engine_drag.ts), going on from where the
// page's last drag step left it; `file` names the file it carries, from its first step.
export async function drag(page: Page, steps: DragStep[], file?: string): Promise<DragRun> {
  return page.evaluate(engineDragInPage, [steps, file ?? null] as const);
}
