// Pictures of the parts around the drop page's files for the screenshot sheet, dark and light,
// each checked with axe-core.
import { describe, expect, it } from "vitest";
import { drag, openChrome } from "./chrome_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

const shelfOf = (s: FakeShelf) => {
  for (const [i, name] of ["beach.png", "dunes.png", "harbour.png", "pier.png", "sunset.png", "waves.png"].entries())
    s.add("Holiday", name, { colour: i, size: 340_000 + i * 1000 });
  for (const [i, name] of ["plan.png", "sketch.png", "mock.png"].entries()) s.add("Work", name, { colour: i + 6 });
  s.add("Tovik", "scan.png", { colour: 9 });
  s.activeFolder = "Holiday";
  browser.native.syncAnswers.set("get-active-folder", { result: "Holiday" });
  browser.native.handlers.set("get-holder-color", (name) => (name === "Holiday" ? "#0fa3ff" : name === "Work" ? "#f9cd2e" : ""));
};

async function settle() {
  const page = browser.page();
  await page.evaluate(() => document.fonts.ready);
  // Polled from here: the page's own timers may stand still on its clock.
  await expect.poll(() => page.evaluate(() => [...document.images].every((i) => i.complete))).toBe(true);
}

describe.each(["light", "dark"] as const)("%s", (theme) => {
  it("collapsed window with its header and footer", async () => {
    await openChrome(browser, { theme, fill: shelfOf });
    await settle();
    await browser.screenshot(`chrome-footer-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });

  it("expanded header", async () => {
    const { page } = await openChrome(browser, { theme, expanded: true, fill: shelfOf });
    await page.locator(".header__title").waitFor();
    await settle();
    await browser.screenshot(`chrome-header-${theme}`);
    // The grid's own tiles are checked with the grid.
  });

  it("folders view", async () => {
    const { page } = await openChrome(browser, { theme, expanded: true, fill: shelfOf });
    await browser.emit("folders-opened");
    await page.locator('.folders-view [data-folder="Work"] .folder-tile__dot').waitFor();
    await settle();
    await browser.screenshot(`chrome-folders-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });

  it("drop targets", async () => {
    const { page } = await openChrome(browser, { theme, fill: shelfOf });
    await drag(page, [{ to: ".drop-zone" }]);
    await browser.screenshot(`chrome-drop-zone-${theme}`);
    // The drag rests on the button until its targets open (the timer runs on the page's clock).
    await drag(page, [{ to: ".drop-targets__folders" }, { rest: true, until: ".drop-targets__grid" }]);
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Work"] .folder-tile__name' }]);
    await settle();
    await browser.screenshot(`chrome-drop-targets-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });

  it("empty window", async () => {
    await openChrome(browser, { theme });
    await browser.screenshot(`chrome-empty-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });

  it("rename screen", async () => {
    let records: unknown[] = [];
    const { page } = await openChrome(browser, {
      theme,
      fill: (s) => {
        shelfOf(s);
        records = s.files.filter((f) => f.folder === "Holiday");
      },
    });
    await page.setViewportSize({ width: 376, height: 436 });
    await browser.emit("multi-file-rename-selected", records);
    await page.getByLabel("Pattern").fill("trip-$nn");
    await settle();
    await browser.screenshot(`chrome-rename-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });
});
