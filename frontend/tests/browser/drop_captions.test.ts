// What the expanded grid's captions and link tiles say: names cut where a reader sees characters,
// host names broken only between their parts, sizes with their decimal point.
import { describe, expect, it } from "vitest";
import { openDrop } from "./drop_support.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

const fill = (s: import("./fake_shelf.ts").FakeShelf) => {
  s.add("Tovik", "12345😀 holiday notes.png", { size: 12_595, width: 640, height: 480 });
  s.add("Tovik", "upload.example.org.url", { size: 80 });
  s.add("Tovik", "averyveryverylonghostnamewithoutanydots.example.url", { size: 80 });
  s.add("Tovik", "report.pdf", { size: 1_288_490 });
};

describe("drop page captions", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`cuts names by characters and breaks host names only between their parts (${theme})`, async () => {
      const { page } = await openDrop(browser, { expanded: true, theme, fill });
      const names = await page.locator(".stored-file__name").allTextContents();
      expect(names).toContain("12345😀...es.png");
      for (const name of names) expect(name, name).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);

      // Every line of a link's title starts at the start of one of the host name's parts.
      const lines = await page.locator(".stored-file__link-title").evaluateAll((titles) =>
        titles.map((title) => {
          const starts = new Set<number>();
          const walker = document.createTreeWalker(title, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const text = node.textContent ?? "";
            const range = document.createRange();
            let lastTop = Number.NaN;
            for (let i = 0; i < text.length; i++) {
              range.setStart(node, i);
              range.setEnd(node, i + 1);
              const top = range.getBoundingClientRect().top;
              if (top !== lastTop && i > 0) starts.add(i);
              lastTop = top;
            }
          }
          return { text: title.textContent, breaksInsideAPart: [...starts].length };
        }),
      );
      for (const line of lines) expect(line.breaksInsideAPart, line.text ?? "").toBe(0);

      const sizes = await page.locator(".stored-file__size").allTextContents();
      expect(sizes).toContain("12.3KB - 640x480");
      await browser.screenshot(`drop-grid-captions-${theme}`);
    });
  }
});
