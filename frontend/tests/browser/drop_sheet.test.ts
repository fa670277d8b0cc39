// Pictures of the drop page's states in both themes, and its accessibility.
import { describe, expect, it } from "vitest";
import { besideGrid, openDrop } from "./drop_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

// A folder as people keep one: photos, documents, a link and files without previews.
function mixed(shelf: FakeShelf, photos = 8) {
  shelf.add("Tovik", "Quarterly report.pdf", { thumbnail: true, size: 482_113 });
  shelf.add("Tovik", "notes.txt", { size: 2_300 });
  shelf.add("Tovik", "Design system.fig", { size: 12_400_000 });
  shelf.add("Tovik", "example.test.url", { size: 80 });
  shelf.add("Tovik", "archive.zip", { size: 88_000_000 });
  for (let i = 0; i < photos; i++) shelf.add("Tovik", `IMG_${2040 + i}.jpg`, { width: 4032, height: 3024, size: 2_400_000 + i * 1000, colour: i });
}

const imagesLoaded = () =>
  browser.page().waitForFunction(() => [...document.querySelectorAll("img")].every((img) => img.complete));

describe.each(["light", "dark"] as const)("%s theme", (theme) => {
  it("stack", async () => {
    const { page } = await openDrop(browser, { theme, fill: (s) => mixed(s) });
    await imagesLoaded();
    expect(await page.locator(".stack .stored-file").count()).toBe(4);
    await browser.screenshot(`drop-stack-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });

  it("grid of 10,000 files, with a selection and a marquee", { timeout: 90_000 }, async () => {
    const { page } = await openDrop(browser, {
      theme,
      expanded: true,
      fill: (s) => {
        s.addMany("Tovik", 9_987);
        mixed(s);
      },
    });
    await imagesLoaded();
    expect(await page.locator(".stored-file").count()).toBeLessThan(60);
    await browser.screenshot(`drop-grid-10000-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);

    await page.hover('.stored-file[data-index="1"]');
    await page.click('.stored-file[data-index="1"] .stored-file__selected-icon');
    const first = (await page.locator('.stored-file[data-index="0"]').boundingBox())!;
    const start = await besideGrid(page, "right", first.y + 60);
    await page.keyboard.down("Shift");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(first.x + 200, first.y + 250, { steps: 5 });
    await page.locator(".marquee").waitFor();
    await browser.screenshot(`drop-marquee-${theme}`);
    await page.mouse.up();
    await page.keyboard.up("Shift");
  });

  it("file-kind badges: a drawing for every kind, letters only for others", async () => {
    const kinds = ["ai", "psd", "aep", "prproj", "indd", "xd", "pdf", "docx", "xlsx", "pptx", "fig", "sketch", "zip", "mp4", "mp3", "blend", "dwg", "txt"];
    const { page } = await openDrop(browser, {
      theme,
      expanded: true,
      fill: (s) => kinds.forEach((ext) => s.add("Tovik", `file.${ext}`, { size: 1000 })),
    });
    await expect.poll(() => page.locator(".file-type-icon").count()).toBeGreaterThan(10);
    // No badge carries text: each is drawn.
    expect(await page.locator("[data-logo] text").count()).toBe(0);
    expect(await page.locator("[data-logo]").count()).toBe(await page.locator(".file-type-icon").count() - 1);
    await browser.screenshot(`drop-kind-badges-${theme}`);
  });

  it("drop highlight", async () => {
    const { page } = await openDrop(browser, { theme, expanded: true, fill: (s) => mixed(s) });
    await page.evaluate(() => {
      const zone = document.querySelector(".drop-zone")!;
      zone.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
    });
    await page.locator('.container[data-drag="true"]').waitFor();
    await browser.screenshot(`drop-drag-over-${theme}`);
  });

  it("rename in place", async () => {
    const { page, shelf } = await openDrop(browser, { theme, expanded: true, fill: (s) => mixed(s) });
    await imagesLoaded();
    await browser.emit("file-rename-selected", shelf.files.at(-2));
    await page.locator(".stored-file__rename:focus").waitFor();
    await page.keyboard.type("Beach");
    await browser.screenshot(`drop-rename-${theme}`);
    expect(await browser.axeViolations()).toEqual([]);
  });
});
