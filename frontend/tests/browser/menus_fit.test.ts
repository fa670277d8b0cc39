// Every menu page at the size the window manager gives its window shows all its rows, filling the
// window exactly and never scrolling; and the pictures of each menu for the screenshot sheet.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { usePageBrowser } from "./harness.ts";
import { connected, file, fileMenuHeight, menuWidth, openMenu, pdfToolsSize } from "./menus_support.ts";

const browser = usePageBrowser();
let page: Page;
beforeEach(() => {
  page = browser.page();
});

const cloudSets = [[], ["drive"], ["drive", "dropbox"]];

// Whether the menu fills the window exactly, shows every item inside it and cannot scroll.
async function fit(selector: string, items: number) {
  return page.evaluate(
    ({ selector, items }) => {
      const menu = document.querySelector(selector)!;
      const shown = [...menu.querySelectorAll("button")].filter((b) => {
        const r = b.getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
      });
      return {
        items: shown.length === items,
        fills: menu.getBoundingClientRect().height === window.innerHeight,
        lastRowAtBottom:
          Math.round(menu.lastElementChild!.getBoundingClientRect().bottom) === window.innerHeight,
        noScroll:
          menu.scrollHeight === menu.clientHeight &&
          document.documentElement.scrollHeight === window.innerHeight,
      };
    },
    { selector, items },
  );
}

const fitting = { items: true, fills: true, lastRowAtBottom: true, noScroll: true };

describe("file menus fit their windows", () => {
  // Record, whole folder, summary, and how many optional rows the window manager counts.
  const fileCases: [string, boolean, object | null, number][] = [
    ["photo.png", false, null, 3],
    ["photo.jpg", false, null, 3],
    ["report.pdf", false, null, 3],
    ["scan.bmp", false, null, 2],
    ["notes.txt", false, null, 1],
    ["archive.zip", false, null, 0],
  ];
  for (const hasZip of [false, true])
    for (const hasCreatePdf of [false, true])
      for (const hasPdfTools of [false, true])
        fileCases.push([
          "a.png",
          true,
          { count: 4, totalSize: 4096, hasZip, hasCreatePdf, hasPdfTools },
          Number(hasZip) + Number(hasCreatePdf) + Number(hasPdfTools),
        ]);

  it("file actions, for every optional row and 0 to 2 clouds", async () => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(0, 0) });
    for (const [name, whole, summary, optional] of fileCases) {
      for (const clouds of cloudSets) {
        const height = fileMenuHeight(optional, clouds.length);
        await page.setViewportSize({ width: menuWidth, height });
        await browser.emit("cloud-status-changed", connected(...clouds));
        await browser.emit("file-actions-data", file(name, { folder: "Work" }), whole, summary);
        const items = 3 + 3 + optional + clouds.length;
        expect(await fit(".file-menu", items), `${name} ${whole} ${optional} ${clouds}`).toEqual(fitting);
      }
    }
  });

  it("multi-file actions, for every optional row and 0 to 2 clouds", async () => {
    const multiCases: [string[], number][] = [
      [["a.png", "b.pdf"], 2],
      [["a.pdf", "b.pdf"], 2],
      [["a.png", "b.jpg"], 2],
      [["a.zip", "b.png"], 1],
      [["a.txt", "b.zip"], 1],
      [["a.zip", "b.zip"], 0],
    ];
    await openMenu(browser, "multi_file_actions", { height: fileMenuHeight(0, 0) });
    for (const [names, optional] of multiCases) {
      for (const clouds of cloudSets) {
        const height = fileMenuHeight(optional, clouds.length);
        await page.setViewportSize({ width: menuWidth, height });
        await browser.emit("cloud-status-changed", connected(...clouds));
        await browser.emit("multi-file-actions-data", names.map((n) => file(n)));
        const items = 3 + 3 + optional + clouds.length;
        expect(await fit(".file-menu", items), `${names} ${clouds}`).toEqual(fitting);
      }
    }
  });

  it("PDF tools, for one PDF and for several", async () => {
    await openMenu(browser, "pdf_tools", { ...pdfToolsSize(1) });
    for (const [files, items] of [
      [[file("a.pdf"), file("b.png")], 3],
      [[file("a.pdf"), file("b.pdf")], 7],
      [[file("a.pdf"), file("b.pdf"), file("c.PDF")], 7],
    ] as const) {
      const pdfs = files.filter((f) => f.name.toLowerCase().endsWith(".pdf")).length;
      await page.setViewportSize(pdfToolsSize(pdfs));
      await browser.emit("pdf-tools-data", files);
      expect(await fit(".pdf-tools", items), `${pdfs} PDFs`).toEqual(fitting);
    }
  });
});

describe("menu pictures and accessibility", () => {
  const summary = { count: 12, totalSize: 3145728, hasZip: true, hasCreatePdf: true, hasPdfTools: false };
  const shots = [
    { name: "png", window: "file_actions", optional: 3, data: ["file-actions-data", file("beach-sunset.png"), false, null] },
    { name: "pdf", window: "file_actions", optional: 3, data: ["file-actions-data", file("quarterly-report.pdf", { width: 0, height: 0 }), false, null] },
    { name: "folder", window: "file_actions", optional: 2, data: ["file-actions-data", file("a.png", { folder: "Work" }), true, summary] },
    { name: "multi", window: "multi_file_actions", optional: 2, data: ["multi-file-actions-data", [file("a.png"), file("b.jpg"), file("c.png")]] },
  ] as const;

  for (const theme of ["light", "dark"] as const) {
    for (const shot of shots) {
      it(`${shot.name} menu with two clouds, ${theme}`, async () => {
        await openMenu(browser, shot.window, {
          height: fileMenuHeight(shot.optional, 2),
          theme,
          clouds: connected("drive", "dropbox"),
        });
        const [channel, ...args] = shot.data;
        await browser.emit(channel, ...args);
        await expect.poll(() => page.locator(".file-menu__cloud").count()).toBe(2);
        await page.getByRole("menuitem", { name: "Copy", exact: false }).first().hover();
        await page.evaluate(() => document.fonts.ready);
        await browser.screenshot(`menu-${shot.name}-${theme}`);
        expect(await browser.axeViolations()).toEqual([]);
      });
    }

    for (const pdfs of [1, 3]) {
      it(`PDF tools for ${pdfs} PDF, ${theme}`, async () => {
        await openMenu(browser, "pdf_tools", { ...pdfToolsSize(pdfs), theme });
        const files = Array.from({ length: pdfs }, (_, i) => file(`doc-${i}.pdf`));
        await browser.emit("pdf-tools-data", pdfs === 1 ? [...files, file("photo.png")] : files);
        await page.getByRole("menuitem", { name: "Recommended" }).first().hover();
        await page.evaluate(() => document.fonts.ready);
        await browser.screenshot(`menu-pdf-tools-${pdfs}-${theme}`);
        expect(await browser.axeViolations()).toEqual([]);
      });
    }
  }
});
