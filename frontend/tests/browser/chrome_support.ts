// What the tests of the parts around the drop page's files share: the shelf behind the page with
// the channels those parts call, and drags from outside the window.
import type { Page } from "playwright-core";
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

// A drag from outside the window over an element, with a file when `file` names one; `drop` ends
// it there.
export async function dragOver(page: Page, selector: string, options: { file?: string; drop?: boolean } = {}) {
  await page.evaluate(
    ({ selector, file, drop }) => {
      const target = document.querySelector(selector);
      if (!target) throw new Error(`${selector} is not shown`);
      const data = new DataTransfer();
      if (file) data.items.add(new File(["dropped bytes"], file, { type: "image/png" }));
      const rect = target.getBoundingClientRect();
      const init = {
        dataTransfer: data,
        bubbles: true,
        cancelable: true,
        clientX: rect.left + rect.width / 2,
        clientY: rect.top + rect.height / 2,
      };
      target.dispatchEvent(new DragEvent("dragenter", init));
      target.dispatchEvent(new DragEvent("dragover", init));
      if (drop) target.dispatchEvent(new DragEvent("drop", init));
    },
    { selector, file: options.file, drop: options.drop ?? false },
  );
}

// The drag leaves `selector` for `to` (null: out of the window).
export async function dragLeave(page: Page, selector: string, to: string | null) {
  await page.evaluate(
    ({ selector, to }) => {
      const related = to ? document.querySelector(to) : null;
      document
        .querySelector(selector)!
        .dispatchEvent(new DragEvent("dragleave", { bubbles: true, cancelable: true, relatedTarget: related }));
    },
    { selector, to },
  );
}
