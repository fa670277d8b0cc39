// The PDF-tools sub-menu: what it offers for the PDFs it is given, one request at a time.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { usePageBrowser } from "./harness.ts";
import { actionCalls, file, openMenu, pdfToolsSize } from "./menus_support.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;
beforeEach(() => {
  page = browser.page();
});

const texts = () =>
  page.locator(".pdf-tools").evaluate((menu) =>
    [...menu.querySelectorAll(".context-menu__label, button")].map(
      (e) => (e.tagName === "BUTTON" ? "" : "# ") + e.textContent,
    ),
  );

// A request that stays open until the test ends it.
function held(channel: string) {
  const ends: ((fail: boolean) => void)[] = [];
  native.handlers.set(
    channel,
    () => new Promise((resolve, reject) => ends.push((fail) => (fail ? reject(new Error("pdf: broken")) : resolve(null)))),
  );
  return (fail = false) => ends.shift()!(fail);
}

describe("PDF tools", () => {
  it("offers compression only for one PDF, and ignores other files", async () => {
    await openMenu(browser, "pdf_tools", pdfToolsSize(1));
    const pdf = file("a.pdf");
    await browser.emit("pdf-tools-data", [pdf, file("b.png")]);
    expect(await texts()).toEqual(["# Compress", "Extreme", "Recommended", "Less"]);
    const hints = await page.locator("button").evaluateAll((b) => b.map((x) => x.getAttribute("title")));
    expect(hints).toEqual(["Smallest size", "Good balance", "Higher quality"]);
    await page.getByRole("menuitem", { name: "Less" }).click();
    await expect.poll(() => actionCalls(browser).filter(([c]) => c === "compress-each-pdf")).toEqual([
      ["compress-each-pdf", [[pdf], "less"]],
    ]);
  });

  it("offers merging for several PDFs", async () => {
    await openMenu(browser, "pdf_tools", pdfToolsSize(3));
    const pdfs = [file("a.pdf"), file("b.PDF"), file("c.pdf")];
    await browser.emit("pdf-tools-data", pdfs);
    expect(await texts()).toEqual([
      "Merge PDFs",
      "# Compress each",
      "Extreme",
      "Recommended",
      "Less",
      "# Merge + compress",
      "Extreme",
      "Recommended",
      "Less",
    ]);
    const run = async (index: number) => {
      native.calls = [];
      await page.locator("button").nth(index).click();
      await expect.poll(() => actionCalls(browser).filter(([c]) => !c.includes("close"))).toHaveLength(1);
      return actionCalls(browser).filter(([c]) => !c.includes("close"))[0];
    };
    expect(await run(0)).toEqual(["merge-pdfs", [pdfs]]);
    expect(await run(2)).toEqual(["compress-each-pdf", [pdfs, "recommended"]]);
    expect(await run(4)).toEqual(["merge-and-compress-pdfs", [pdfs, "extreme"]]);
  });

  it("shows nothing without PDFs", async () => {
    await openMenu(browser, "pdf_tools", pdfToolsSize(1));
    await browser.emit("pdf-tools-data", [file("a.png")]);
    expect(await page.locator("#root").evaluate((r) => r.childElementCount)).toBe(0);
  });

  it("runs one request at a time, whether it succeeds or fails", async () => {
    const end = held("merge-pdfs");
    await openMenu(browser, "pdf_tools", pdfToolsSize(2));
    await browser.emit("pdf-tools-data", [file("a.pdf"), file("b.pdf")]);
    const merge = page.getByRole("menuitem", { name: "Merge PDFs" });
    const merges = () => actionCalls(browser).filter(([c]) => c === "merge-pdfs").length;
    const enabled = () => page.locator("button:enabled").count();

    await merge.click();
    await expect.poll(enabled).toBe(0);
    await merge.click({ force: true });
    await page.getByRole("menuitem", { name: "Less" }).first().click({ force: true });
    expect(merges()).toBe(1);
    expect(actionCalls(browser).some(([c]) => c === "compress-each-pdf")).toBe(false);
    end();
    await expect.poll(enabled).toBe(7);

    await merge.click();
    await expect.poll(enabled).toBe(0);
    end(true);
    await expect.poll(enabled).toBe(7);
    expect(merges()).toBe(2);

    // New data frees the buttons even while a request is still out.
    await merge.click();
    await expect.poll(enabled).toBe(0);
    await browser.emit("pdf-tools-data", [file("a.pdf"), file("b.pdf")]);
    await expect.poll(enabled).toBe(7);
    end();
  });

  it("holds itself open while the pointer is over it, and goes back on Escape", async () => {
    await openMenu(browser, "pdf_tools", pdfToolsSize(1));
    await browser.emit("pdf-tools-data", [file("a.pdf")]);
    native.calls = [];
    await page.mouse.move(100, 60);
    await expect.poll(() => actionCalls(browser)).toEqual([["cancel-close-pdf-tools", []]]);
    await page.mouse.move(100, 300);
    await page.evaluate(() => document.body.dispatchEvent(new PointerEvent("pointerleave")));
    await expect.poll(() => actionCalls(browser).map(([c]) => c)).toContain("schedule-close-pdf-tools");

    native.calls = [];
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Recommended");
    await page.keyboard.press("Escape");
    await expect.poll(() => actionCalls(browser)).toEqual([["schedule-close-pdf-tools", []]]);
  });
});
