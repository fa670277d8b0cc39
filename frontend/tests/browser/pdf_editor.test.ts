// The PDF editor with PDFs made by code: loading and its failures, page changes through the
// native side with their undo, the tool modes and their keys, a signature placed as an image,
// and the saved bytes.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { encryptPdf, makePdf } from "../pdf_fixtures.ts";
import { storageUrl } from "./fake_shelf.ts";
import { acceptSends, answerPageStart, argsOf } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;

const twoPages = makePdf([{ band: [0.06, 0.64, 1] }, { band: [1, 0.48, 0.35] }]);
const threePages = makePdf([{ band: [0.06, 0.64, 1] }, { band: [1, 0.48, 0.35] }, { band: [0.37, 0.85, 0.54] }]);
const report = { name: "report.pdf", path: "storage/Work/report.pdf", folder: "Work", size: twoPages.length };
const three = { name: "three.pdf", path: "storage/Work/three.pdf", folder: "Work", size: threePages.length };
const manyPages = makePdf(Array.from({ length: 30 }, () => ({ band: [0.5, 0.5, 0.5] })));
const many = { name: "many.pdf", path: "storage/Work/many.pdf", folder: "Work", size: manyPages.length };
const locked = { name: "locked.pdf", path: "storage/Work/locked.pdf", folder: "Work", size: 1 };
const broken = { name: "broken.pdf", path: "storage/Work/broken.pdf", folder: "Work", size: 1 };

// The native side's page operations, done on a PDF of its own making: each answer is a fresh PDF
// with the page count the operation leaves, and the tests read the operations sent.
function answerPageOps() {
  native.handlers.set("editor-apply-page-ops", (_bytes: unknown, ops: unknown) => {
    const [op] = ops as { type: string }[];
    const count = op!.type === "delete" ? 1 : 2;
    return { bytes: { $bytes: makePdf(Array.from({ length: count }, () => ({ band: [0.5, 0.5, 0.5] }))).toString("base64") } };
  });
}

beforeEach(async () => {
  page = browser.page();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty", "editor-confirm-open", "close-editor", "minimize-editor", "toggle-maximize-editor");
  native.served.set(storageUrl(report.path), { type: "application/pdf", body: twoPages });
  native.served.set(storageUrl(three.path), { type: "application/pdf", body: threePages });
  native.served.set(storageUrl(many.path), { type: "application/pdf", body: manyPages });
  native.served.set(storageUrl(locked.path), { type: "application/pdf", body: encryptPdf(twoPages, "secret") });
  native.served.set(storageUrl(broken.path), { type: "application/pdf", body: Buffer.from("%PDF-1.7\nnot a document\n") });
  await page.setViewportSize({ width: 1100, height: 760 });
  await browser.open("editor");
});

const button = (name: string) => page.getByRole("button", { name, exact: true });
const saveCopy = () => button("Save copy");
const dirtyMark = () => page.getByRole("img", { name: "Unsaved changes" });
const notice = () => page.locator(".pdf-stage__notice");
const thumbnails = () => page.locator(".pages-panel__item");

async function open(file = report) {
  await browser.emit("editor-data", { file, kind: "pdf" });
  await expect.poll(() => saveCopy().isEnabled()).toBe(true);
  await expect.poll(() => page.locator(".pdfViewer .page canvas").count()).toBeGreaterThan(0);
}

// A zigzag across the first page.
async function inkStroke() {
  const box = (await page.locator(".pdfViewer .page").first().boundingBox())!;
  await page.mouse.move(box.x + 100, box.y + 300);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + 100 + i * 25, box.y + 300 + (i % 2) * 20);
  await page.mouse.up();
}

// The pages the viewer shows, once it has laid out the reopened document.
async function viewerPages(count: number) {
  await expect.poll(() => page.locator(".pdfViewer .page").count()).toBe(count);
  await expect.poll(() => thumbnails().count()).toBe(count);
}

describe("loading", () => {
  it("shows the pages in the viewer and in the panel with their thumbnails drawn", async () => {
    await open();
    await viewerPages(2);
    await expect.poll(() => page.locator(".pdf-toolbar__page").textContent()).toBe("of 2");
    expect(await page.getByRole("textbox", { name: "Page" }).inputValue()).toBe("1");
    // A drawn thumbnail has the size of its page at the panel's width.
    await expect.poll(() => page.locator(".pages-panel__thumbnail img").first().evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(100);
    expect(await page.locator(".pages-panel__item--current").getAttribute("data-page")).toBe("1");
    await browser.screenshot("pdf-editor-page-with-panel");
  });

  it("draws each thumbnail once per document version and keeps it while the panel scrolls away and back", async () => {
    // Counts the pictures the thumbnails keep, as they are made.
    await page.evaluate(() => {
      const w = window as unknown as { pictures: number };
      const make = URL.createObjectURL.bind(URL);
      w.pictures = 0;
      URL.createObjectURL = (object: Blob | MediaSource) => {
        if (object instanceof Blob && object.type === "image/png") w.pictures += 1;
        return make(object);
      };
    });
    answerPageOps();
    await open(many);
    await viewerPages(30);
    const picture = (pageNumber: number) => page.locator(`.pages-panel__item[data-page="${pageNumber}"] img`);
    const made = () => page.evaluate(() => (window as unknown as { pictures: number }).pictures);
    const shown = () => page.locator(".pages-panel__thumbnail img").count();
    const scrollPanel = (to: "top" | "bottom") =>
      page.locator(".pages-panel").evaluate((panel, end) => (panel.scrollTop = end === "top" ? 0 : panel.scrollHeight), to);
    await expect.poll(() => picture(1).count()).toBe(1);
    const firstPicture = await picture(1).getAttribute("src");
    expect(await picture(30).count()).toBe(0);
    await scrollPanel("bottom");
    await expect.poll(() => picture(30).count()).toBe(1);
    expect(await picture(1).getAttribute("src")).toBe(firstPicture);
    await scrollPanel("top");
    await expect.poll(() => picture(1).isVisible()).toBe(true);
    expect(await picture(1).getAttribute("src")).toBe(firstPicture);
    expect(await picture(30).count()).toBe(1);
    // Every picture made is one item's: none was drawn twice.
    expect(await made()).toBe(await shown());
    // A page change is a new version: its two pages are drawn afresh.
    const before = await made();
    await page.locator('.pages-panel__item[data-page="1"]').getByRole("button", { name: "Rotate right" }).click();
    await viewerPages(2);
    await expect.poll(() => shown()).toBe(2);
    expect(await made()).toBe(before + 2);
  });

  it.each([
    [locked, "This PDF is password-protected"],
    [broken, "This PDF can't be opened"],
  ])("a document that can't be read (%s) says why and keeps saving off", async (file, text) => {
    await browser.emit("editor-data", { file, kind: "pdf" });
    await expect.poll(() => page.locator(".pdf-stage__error").textContent()).toBe(text);
    expect(await saveCopy().isDisabled()).toBe(true);
    expect(await button("Draw").isDisabled()).toBe(true);
    expect(await page.locator(".pages-panel").count()).toBe(0);
    if (file === locked) await browser.screenshot("pdf-editor-password");
    // The window stays usable: another file opens.
    await open();
  });

  it("says why a document can't be read when it was refused before the editor's code came", async () => {
    // The editor's code is held back until the broken document has had time to be refused.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(/\/pdf-editor-[\w-]+\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await browser.emit("editor-data", { file: broken, kind: "pdf" });
    await expect.poll(() => browser.requested().some((url) => url.endsWith("broken.pdf"))).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    release();
    await expect.poll(() => page.locator(".pdf-stage__error").textContent()).toBe("This PDF can't be opened");
  });
});

describe("page changes", () => {
  it("call the native side with the document's bytes and reopen its answer; undo brings the last state back", async () => {
    answerPageOps();
    await open(three);
    await page.locator('.pages-panel__item[data-page="2"]').getByRole("button", { name: "Rotate right" }).click();
    await viewerPages(2);
    const [bytes, ops] = argsOf(native, "editor-apply-page-ops")[0]! as [{ $bytes: string }, unknown];
    expect(Buffer.from(bytes.$bytes, "base64").subarray(0, 5).toString()).toBe("%PDF-");
    expect(ops).toEqual([{ type: "rotate", pageIndex: 1, degrees: 90 }]);
    await expect.poll(() => page.getByRole("textbox", { name: "Page" }).inputValue()).toBe("2");
    await expect.poll(() => dirtyMark().count()).toBe(1);
    expect(await page.locator(".pdf-stage__hint").textContent()).toBe("Page changes turn earlier edits into regular PDF annotations.");

    await page.getByRole("button", { name: "Undo the last page change" }).click();
    await viewerPages(3);
    // Back at the saved state with no annotations changed: clean again.
    await expect.poll(() => dirtyMark().count()).toBe(0);
    expect(await page.getByRole("button", { name: "Undo the last page change" }).count()).toBe(0);
  });

  it("moving page 1 onto page 3 sends the move and reopens at page 3", async () => {
    native.handlers.set("editor-apply-page-ops", () => ({ bytes: { $bytes: threePages.toString("base64") } }));
    await open(three);
    await viewerPages(3);
    await page.locator('.pages-panel__item[data-page="1"]').dragTo(page.locator('.pages-panel__item[data-page="3"]'));
    await expect.poll(() => argsOf(native, "editor-apply-page-ops").length).toBe(1);
    expect(argsOf(native, "editor-apply-page-ops")[0]![1]).toEqual([{ type: "move", from: 0, to: 2 }]);
    await expect.poll(() => page.getByRole("textbox", { name: "Page" }).inputValue()).toBe("3");
  });

  it("deleting a page of two reopens at page 1 of 1, whose delete button is then off", async () => {
    answerPageOps();
    await open();
    await page.locator('.pages-panel__item[data-page="2"]').getByRole("button", { name: "Delete page" }).click();
    await viewerPages(1);
    expect(argsOf(native, "editor-apply-page-ops")[0]![1]).toEqual([{ type: "delete", pageIndex: 1 }]);
    const only = page.locator(".pages-panel__action--delete");
    expect(await only.isDisabled()).toBe(true);
    expect(await only.getAttribute("title")).toBe("A PDF needs at least one page");
    expect(await page.getByRole("textbox", { name: "Page" }).inputValue()).toBe("1");
  });

  it("a refused change shows the native side's message and changes nothing", async () => {
    native.handlers.set("editor-apply-page-ops", () => ({ bytes: null, error: "Pages rotate in steps of 90 degrees" }));
    await open();
    await page.locator('.pages-panel__item[data-page="1"]').getByRole("button", { name: "Rotate left" }).click();
    await expect.poll(() => notice().textContent()).toBe("Pages rotate in steps of 90 degrees");
    expect(await dirtyMark().count()).toBe(0);
    expect(await page.getByRole("button", { name: "Undo the last page change" }).count()).toBe(0);
  });

  it("saving a copy, then rotating a page, makes the editor dirty again", async () => {
    answerPageOps();
    native.handlers.set("editor-save-pdf", () => ({ file: { ...report, name: "report (edited).pdf" } }));
    await open();
    await page.locator('.pages-panel__item[data-page="1"]').getByRole("button", { name: "Rotate right" }).click();
    await expect.poll(() => dirtyMark().count()).toBe(1);
    await saveCopy().click();
    await expect.poll(() => dirtyMark().count()).toBe(0);
    const [request] = argsOf(native, "editor-save-pdf")[0]! as [{ bytes: { $bytes: string }; mode: string; file: unknown }];
    expect(Buffer.from(request.bytes.$bytes, "base64").subarray(0, 5).toString()).toBe("%PDF-");
    expect(request.mode).toBe("copy");
    expect(request.file).toEqual(report);
    await page.locator('.pages-panel__item[data-page="1"]').getByRole("button", { name: "Rotate right" }).click();
    await expect.poll(() => dirtyMark().count()).toBe(1);
  });
});

describe("tools", () => {
  it("each mode shows its presets; Escape in the highlight mode returns to Select and keeps the window", async () => {
    await open();
    for (const [mode, sizes] of [
      ["Draw", "Thickness 1"],
      ["Text", "Font size 10"],
      ["Highlight", "Thickness 8"],
      ["Image", null],
    ] as const) {
      await button(mode).click();
      await expect.poll(() => button(mode).getAttribute("aria-pressed")).toBe("true");
      expect(await page.getByRole("button", { name: sizes ?? "none", exact: true }).count()).toBe(sizes ? 1 : 0);
      await browser.screenshot(`pdf-editor-mode-${mode.toLowerCase()}`);
    }
    await button("Highlight").click();
    await page.keyboard.press("Escape");
    await expect.poll(() => button("Select").getAttribute("aria-pressed")).toBe("true");
    expect(argsOf(native, "close-editor")).toEqual([]);
  });

  it("an ink stroke still being drawn is saved with the document, and saving clears the mark", async () => {
    native.handlers.set("editor-save-pdf", () => ({ file: { ...report, name: "report (edited).pdf" } }));
    await open();
    await button("Draw").click();
    await inkStroke();
    await browser.screenshot("pdf-editor-ink");
    await page.keyboard.press("Control+s");
    await expect.poll(() => argsOf(native, "editor-save-pdf").length).toBe(1);
    const [request] = argsOf(native, "editor-save-pdf")[0]! as [{ bytes: { $bytes: string } }];
    expect(Buffer.from(request.bytes.$bytes, "base64").toString("latin1")).toMatch(/\/Subtype\s*\/Ink/);
    await expect.poll(() => dirtyMark().count()).toBe(0);
  });

  // pdf.js stores these only when they end; the window is unsaved from the first press or key.
  it.each([
    ["Draw", inkStroke],
    [
      "Text",
      async () => {
        const box = (await page.locator(".pdfViewer .page").first().boundingBox())!;
        await page.mouse.click(box.x + 120, box.y + 320);
        await expect.poll(() => page.locator(".pdfViewer .freeTextEditor").count()).toBe(1);
        await page.keyboard.type("Hi");
      },
    ],
  ] as const)("a change still open in %s marks the window unsaved and tells the native side", async (mode, change) => {
    await open();
    await button(mode).click();
    await change();
    await expect.poll(() => dirtyMark().count()).toBe(1);
    expect(argsOf(native, "editor-set-dirty")).toEqual([[true]]);
    expect(await button(mode).getAttribute("aria-pressed")).toBe("true");
  });

  it("Ctrl+Z in the select mode undoes the last annotation through pdf.js", async () => {
    await open();
    await button("Draw").click();
    await inkStroke();
    await expect.poll(() => button("Undo").isEnabled()).toBe(true);
    await button("Select").click();
    // The finished drawing is an unsaved change.
    await expect.poll(() => dirtyMark().count()).toBe(1);
    expect(await button("Redo").isDisabled()).toBe(true);
    await page.keyboard.press("Control+z");
    await expect.poll(() => button("Redo").isEnabled()).toBe(true);
  });
});

describe("signing", () => {
  it("the dialog opens on Cancel over the page's link, keeps Tab inside and gives the focus back to Sign", async () => {
    const linked = { ...report, name: "linked.pdf", path: "storage/Work/linked.pdf" };
    native.served.set(storageUrl(linked.path), { type: "application/pdf", body: makePdf([{ links: [[0, 0, 612, 792]] }]) });
    await open(linked);
    await expect.poll(() => page.locator(".annotationLayer a").count()).toBe(1);
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute("aria-label"));
    await button("Sign").click();
    await expect.poll(focused).toBe("Cancel");
    await browser.screenshot("pdf-editor-signature-dialog-light");
    await browser.emit("tovik:theme-changed", "dark");
    await browser.screenshot("pdf-editor-signature-dialog-dark");
    // Place signature is off until something is drawn: Cancel is the last control, Close the first.
    for (const [key, next] of [
      ["Tab", "Close"],
      ["Shift+Tab", "Cancel"],
    ] as const) {
      await page.keyboard.press(key);
      expect(await focused()).toBe(next);
    }
    await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await focused()).toBe("Sign");
  });


  it("a drawn signature becomes an image annotation on the page", async () => {
    native.handlers.set("editor-save-pdf", () => ({ file: { ...report, name: "report (edited).pdf" } }));
    await open();
    await button("Sign").click();
    const pad = page.locator(".signature__canvas");
    const box = (await pad.boundingBox())!;
    await page.mouse.move(box.x + 40, box.y + 100);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + 40 + i * 30, box.y + 100 - (i % 3) * 25);
    await page.mouse.up();
    await page.getByRole("dialog").getByRole("button", { name: "Place signature" }).click();
    await expect.poll(() => page.locator(".pdfViewer .stampEditor").count()).toBe(1);
    await expect.poll(() => button("Image").getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => dirtyMark().count()).toBe(1);
    // pdf.js's toolbar beside the image: only its delete button, in the editor's colours.
    const toolbar = page.locator(".pdfViewer .editToolbar");
    const look = () =>
      toolbar.evaluate((bar) => ({
        buttons: [...bar.querySelectorAll("button")].filter((b) => b.getClientRects().length > 0).map((b) => b.title),
        background: getComputedStyle(bar).backgroundColor,
        level2: getComputedStyle(document.querySelector(".editor-toolbar")!).backgroundColor,
      }));
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      const { buttons, background, level2 } = await look();
      expect(buttons).toEqual(["Remove image"]);
      expect(background).toBe(level2);
      await browser.screenshot(`pdf-editor-signature-placed-${theme}`);
    }
    await saveCopy().click();
    await expect.poll(() => argsOf(native, "editor-save-pdf").length).toBe(1);
    const [request] = argsOf(native, "editor-save-pdf")[0]! as [{ bytes: { $bytes: string } }];
    expect(Buffer.from(request.bytes.$bytes, "base64").toString("latin1")).toMatch(/\/Subtype\s*\/Stamp/);
  });
});
