// The pages' own tooltips in Chromium: in the theme's colours, inside the window (below a button
// at the window's top), and gone when a press opens a menu or the window loses the focus.
import { describe, expect, it } from "vitest";
import { EXPANDED, openDrop } from "./drop_support.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

const fill = (s: import("./fake_shelf.ts").FakeShelf) => {
  s.add("Tovik", "holiday-photo-2026-summer.png", { size: 12_595, width: 640, height: 480 });
  s.add("Tovik", "report.pdf", { size: 1_288_490 });
};

const shownTip = () => browser.page().locator(".page-tip[data-shown]");

async function tipBox() {
  await expect.poll(() => shownTip().evaluate((t) => getComputedStyle(t).opacity)).toBe("1");
  return (await shownTip().boundingBox())!;
}

describe("page tooltips", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`show under the drop window's header buttons and over the grid (${theme})`, async () => {
      const { page } = await openDrop(browser, { expanded: true, theme, fill });
      const options = (await page.getByRole("button", { name: "Options" }).boundingBox())!;
      await page.mouse.move(options.x + options.width / 2, options.y + options.height / 2);
      expect(await shownTip().textContent()).toBe("Options");
      const box = await tipBox();
      expect(box.y).toBeGreaterThanOrEqual(options.y + options.height);
      expect(box.x).toBeGreaterThanOrEqual(8);
      // The theme's own colours, not the system's black tooltip.
      const colours = await shownTip().evaluate((t) => [getComputedStyle(t).backgroundColor, getComputedStyle(t).color]);
      expect(colours).toEqual(theme === "dark" ? ["rgb(62, 63, 66)", "rgb(255, 255, 255)"] : ["rgb(205, 206, 208)", "rgb(15, 15, 15)"]);
      await browser.screenshot(`page-tip-header-${theme}`);

      // A tile's full name over the grid, inside the window.
      const name = page.locator(".stored-file__name", { hasText: "holida" });
      await name.hover();
      expect(await shownTip().textContent()).toBe("holiday-photo-2026-summer.png");
      const over = await tipBox();
      expect(over.x + over.width).toBeLessThanOrEqual(EXPANDED.width - 8);
      await browser.screenshot(`page-tip-grid-${theme}`);

      // A right press opens the file's menu: the tip goes with the press.
      await page.mouse.down({ button: "right" });
      await page.mouse.up({ button: "right" });
      await expect.poll(() => shownTip().count()).toBe(0);
      expect(browser.native.calls.some((c) => c.channel === "open-file-actions")).toBe(true);
    });
  }

  it("go when the window loses the focus, as when a dialog opens", async () => {
    const { page } = await openDrop(browser, { expanded: true, fill });
    await page.getByRole("button", { name: "Close" }).hover();
    await tipBox();
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await expect.poll(() => shownTip().count()).toBe(0);
  });
});
