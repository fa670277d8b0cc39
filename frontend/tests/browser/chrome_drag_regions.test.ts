// Where a press moves the drop window: the drag regions under the pointer in each layout.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openChrome } from "./chrome_support.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

// The drag-region style of what a press at the point reaches, as the shell reads it.
const regionAt = (page: Page, x: number, y: number) =>
  page.evaluate(
    ([x, y]) => {
      const hit = document.elementFromPoint(x, y);
      return hit ? getComputedStyle(hit).getPropertyValue("--tovik-drag-region").trim() : "";
    },
    [x, y] as const,
  );

describe("drag regions", () => {
  it("in the expanded layout the header row moves the window, and a press between its buttons starts no marquee", async () => {
    const { page } = await openChrome(browser, { expanded: true, fill: (s) => s.addMany("Tovik", 12) });
    const header = (await page.locator(".header").boundingBox())!;
    const options = (await page.getByRole("button", { name: "Options" }).boundingBox())!;
    const title = (await page.locator(".header__title").boundingBox())!;
    // Between the options button and the title, and the top strip.
    const between = { x: (options.x + options.width + title.x) / 2, y: header.y + header.height / 2 };
    expect(await regionAt(page, between.x, between.y)).toBe("drag");
    expect(await regionAt(page, 300, 6)).toBe("drag");
    // A grid tile and a header button do not.
    const tile = (await page.locator(".stored-file").first().boundingBox())!;
    expect(await regionAt(page, tile.x + tile.width / 2, tile.y + tile.height / 2)).toBe("no-drag");
    expect(await regionAt(page, options.x + options.width / 2, options.y + options.height / 2)).toBe("no-drag");

    await page.mouse.move(between.x, between.y);
    await page.mouse.down();
    await page.mouse.move(between.x + 60, between.y + 120, { steps: 6 });
    expect(await page.locator(".marquee").count()).toBe(0);
    await page.mouse.up();
    expect(await page.locator(".stored-file[data-selected]").count()).toBe(0);
  });

  it("while a file's actions are open only the top strip moves the window", async () => {
    const { page } = await openChrome(browser, { fill: (s) => s.addMany("Tovik", 3) });
    browser.native.handlers.set("open-file-actions", () => null);
    await page.locator(".stored-file").first().click({ button: "right" });
    await page.locator("body.overlay").waitFor();
    expect(await regionAt(page, 132, 6)).toBe("drag");
    for (const [x, y] of [
      [132, 40],
      [20, 200],
      [132, 130],
    ] as const) {
      expect(await regionAt(page, x, y)).not.toBe("drag");
    }
    // Without the popup the panel around the stack moves the window again.
    await browser.emit("file-actions-closed");
    await expect.poll(() => page.locator("body.overlay").count()).toBe(0);
    expect(await regionAt(page, 14, 200)).toBe("drag");
  });

  it("acts on the first press while a file's actions are open", async () => {
    const { page } = await openChrome(browser, { fill: (s) => s.addMany("Tovik", 3) });
    browser.native.handlers.set("open-file-actions", () => null);
    browser.native.handlers.set("open-options", () => null);
    await page.locator(".stored-file").first().click({ button: "right" });
    await page.locator("body.overlay").waitFor();
    await page.getByRole("button", { name: "Options" }).click();
    await expect.poll(() => browser.native.calls.filter((c) => c.channel === "open-options").length).toBe(1);
  });
});
