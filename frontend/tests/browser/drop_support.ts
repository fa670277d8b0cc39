// What the drop page tests share: the page with a stateful shelf behind it, at the window's sizes.
import type { Page } from "playwright-core";
import { FakeShelf } from "./fake_shelf.ts";
import type { PageBrowser } from "./harness.ts";

export const COLLAPSED = { width: 264, height: 264 };
export const EXPANDED = { width: 608, height: 480 };

export interface DropOptions {
  expanded?: boolean;
  theme?: "light" | "dark";
  fill?: (shelf: FakeShelf) => void;
}

export async function openDrop(browser: PageBrowser, options: DropOptions = {}): Promise<{ page: Page; shelf: FakeShelf }> {
  const page = browser.page();
  const shelf = new FakeShelf(browser.native, browser.emit);
  shelf.install();
  options.fill?.(shelf);
  browser.native.syncAnswers.set("get-active-folder", { result: shelf.activeFolder });
  browser.native.syncAnswers.set("get-theme", { result: options.theme ?? "light" });
  await page.setViewportSize(options.expanded ? EXPANDED : COLLAPSED);
  await browser.open("drop");
  if (options.expanded) await browser.emit("mode-changed", true);
  if (shelf.files.length > 0) await page.locator(".stored-file").first().waitFor();
  // The expanded grid slides in: tests that aim at a tile's box measure it once it has stopped.
  if (options.expanded) await settled(page);
  return { page, shelf };
}

// Resolves when every animation with an end has ended (the border's endless march is left out).
const settled = (page: Page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ).then(() => undefined),
  );

// The names the tiles show, top to bottom and left to right.
export const tileNames = (page: Page) =>
  page
    .locator(".stored-file")
    .evaluateAll((tiles) => tiles.map((t) => decodeURIComponent(t.getAttribute("data-path")!.split("/").pop()!)));

export const selectedNames = (page: Page) =>
  page
    .locator(".stored-file[data-selected]")
    .evaluateAll((tiles) => tiles.map((t) => decodeURIComponent(t.getAttribute("data-path")!.split("/").pop()!)));

export async function centreOf(page: Page, selector: string): Promise<{ x: number; y: number }> {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error(`${selector} is not shown`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// A point in the container's side strip beside the grid: inside the page's panel but on no tile,
// button or header, where a marquee may start.
export async function besideGrid(page: Page, side: "left" | "right", y: number): Promise<{ x: number; y: number }> {
  const box = (await page.locator(".container").boundingBox())!;
  return { x: side === "left" ? box.x + 4 : box.x + box.width - 4, y };
}
