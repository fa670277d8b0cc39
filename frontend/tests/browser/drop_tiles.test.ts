// Tiles of image files: a photo shows the copy fitted to its tile once the native side has made
// one, and the stored file itself until then or when the copy can't be loaded.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openDrop } from "./drop_support.ts";
import { storageUrl } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

// Each tile's file name and the address its picture was loaded from, once every picture shows.
async function pictures(page: Page): Promise<Record<string, string>> {
  await page.waitForFunction(() =>
    [...document.querySelectorAll<HTMLImageElement>(".stored-file__image")].every(
      (img) => img.complete && img.naturalWidth > 0 && !img.hasAttribute("data-loading"),
    ),
  );
  const shown = await page.locator(".stored-file").evaluateAll((tiles) =>
    tiles.map((t) => [
      decodeURIComponent(t.getAttribute("data-path")!.split("/").pop()!),
      t.querySelector("img")?.getAttribute("src")?.split("?")[0] ?? "",
    ]),
  );
  return Object.fromEntries(shown);
}

const photo = { width: 4000, height: 3000 };

describe("image tiles", () => {
  it("show the fitted copy when there is one and the file otherwise", async () => {
    const { page, shelf } = await openDrop(browser, {
      expanded: true,
      fill: (s) => {
        s.add("Tovik", "plain.jpg", photo);
        s.add("Tovik", "fitted.jpg", { ...photo, fitted: true });
        s.add("Tovik", "drawing.gif", photo);
      },
    });
    const [plain, fitted, gif] = shelf.files;
    expect(await pictures(page)).toEqual({
      "plain.jpg": storageUrl(plain!.path),
      "fitted.jpg": storageUrl(fitted!.thumbnailPath!),
      "drawing.gif": storageUrl(gif!.path),
    });
    // The stored photo itself is never fetched for a tile that has its copy.
    expect(browser.requested().filter((url) => url.includes(storageUrl(fitted!.path)))).toEqual([]);
    await browser.screenshot("drop-tiles-copy-and-file");

    // The copy of the other photo comes with the list the native side sends once it is made.
    shelf.fit(plain!);
    await browser.emit("thumbnails-updated", shelf.files);
    await expect.poll(async () => (await pictures(page))["plain.jpg"]).toBe(storageUrl(plain!.thumbnailPath!));
    await browser.screenshot("drop-tiles-both-copies");
  });

  it("fall back to the file when the copy can't be loaded", async () => {
    const { page, shelf } = await openDrop(browser, {
      expanded: true,
      fill: (s) => s.fit(s.add("Tovik", "lost.jpg", photo), false),
    });
    const [lost] = shelf.files;
    await expect.poll(async () => (await pictures(page))["lost.jpg"]).toBe(storageUrl(lost!.path));
    expect(browser.requested().some((url) => url.includes(storageUrl(lost!.thumbnailPath!)))).toBe(true);
    await browser.screenshot("drop-tiles-lost-copy");
  });
});
