// The file-actions and multi-file-actions menus in Chromium: rows, requests, sub-menu hovers on
// the page clock, the keyboard, tooltips.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { usePageBrowser } from "./harness.ts";
import { actionCalls, connected, file, fileMenuHeight, openMenu } from "./menus_support.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;
beforeEach(() => {
  page = browser.page();
});

const rowTexts = () =>
  page.locator(".context-menu__actions .list-button").evaluateAll((rows) => rows.map((r) => r.textContent));
const buttonLabels = () =>
  page.locator(".context-menu__btn-group button").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")));
const header = () =>
  page.evaluate(() => [
    document.querySelector(".context-menu__base-title")?.textContent,
    document.querySelector(".context-menu__base-subtitle")?.textContent,
  ]);

describe("file actions menu", () => {
  it("shows nothing until its data arrives", async () => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(0, 0) });
    expect(await page.locator("#root").evaluate((r) => r.childElementCount)).toBe(0);
  });

  it.each([
    ["photo.png", ["Edit", "Copy to ...", "Move to ...", "Zip", "Create PDF", "Show in Folder"]],
    ["report.pdf", ["Edit", "Copy to ...", "Move to ...", "Zip", "PDF tools", "Show in Folder"]],
    ["archive.zip", ["Copy to ...", "Move to ...", "Show in Folder"]],
    ["scan.bmp", ["Copy to ...", "Move to ...", "Zip", "Create PDF", "Show in Folder"]],
    ["notes.txt", ["Copy to ...", "Move to ...", "Zip", "Show in Folder"]],
  ])("%s shows its rows", async (name, rows) => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(4, 0) });
    await browser.emit("file-actions-data", file(name), false, null);
    expect(await rowTexts()).toEqual(rows);
    expect(await buttonLabels()).toEqual(["Rename", "Properties", "Delete"]);
  });

  it("heads one file with its short name, size and dimensions", async () => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(3, 0) });
    await browser.emit("file-actions-data", file("holiday-photo-2026.png", { size: 1536 }), false, null);
    expect(await header()).toEqual(["holida...26.png", "1.5KB - 640x480"]);
    // A PDF has no pixel size: its size alone.
    await browser.emit("file-actions-data", file("report.pdf", { size: 1536, width: 0, height: 0 }), false, null);
    expect(await header()).toEqual(["report.pdf", "1.5KB"]);
  });

  it("heads a whole folder with its summary and names the rows for all files", async () => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(1, 0) });
    const summary = { count: 12, totalSize: 3145728, hasZip: true, hasCreatePdf: false, hasPdfTools: false };
    await browser.emit("file-actions-data", file("a.png", { folder: "Work" }), true, summary);
    expect(await header()).toEqual(["12 files", "3MB"]);
    expect(await buttonLabels()).toEqual(["Rename All", "Properties", "Delete All"]);
    expect(await rowTexts()).toEqual(["Copy All to ...", "Move All to ...", "Zip folder", "Show in Folder"]);
  });

  const one = file("photo.png");
  const folderFile = file("photo.png", { folder: "Work" });
  const allRows = { count: 2, totalSize: 10, hasZip: true, hasCreatePdf: true, hasPdfTools: false };
  it.each([
    ["Rename", false, one, ["file-rename-selected", [one]]],
    ["Properties", false, one, ["show-file-properties", [one]]],
    ["Delete", false, one, ["delete-file", [one, false]]],
    ["Edit", false, one, ["open-editor", [one]]],
    ["Copy to ...", false, one, ["copy-file-to", [one, false]]],
    ["Move to ...", false, one, ["move-file-to", [one, false]]],
    ["Zip", false, one, ["zip-files", [[one]]]],
    ["Create PDF", false, one, ["create-pdf-from-files", [[one]]]],
    ["Show in Folder", false, one, ["show-in-folder", [one]]],
    ["Rename All", true, folderFile, ["multi-file-rename-selected", [[]]]],
    ["Properties", true, folderFile, ["show-files-properties", [[]]]],
    ["Delete All", true, folderFile, ["delete-file", [folderFile, true]]],
    ["Copy All to ...", true, folderFile, ["copy-file-to", [folderFile, true]]],
    ["Move All to ...", true, folderFile, ["move-file-to", [folderFile, true]]],
    ["Zip folder", true, folderFile, ["zip-files", [[], { folderMode: true, folderName: "Work" }]]],
    ["Create PDF", true, folderFile, ["create-pdf-from-files", [[], { folderName: "Work" }]]],
    ["Show in Folder", true, folderFile, ["show-in-folder", [folderFile]]],
    // A whole folder whose record names no folder acts on the one file.
    ["Zip folder", true, one, ["zip-files", [[file("photo.png", { folder: "" })]]]],
  ] as const)("%s (whole folder %s) sends its request", async (label, whole, record, expected) => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(3, 0) });
    const sent = label === "Zip folder" && record === one ? file("photo.png", { folder: "" }) : record;
    await browser.emit("file-actions-data", sent, whole, whole ? allRows : null);
    await page.getByRole("menuitem", { name: label, exact: true }).click();
    await expect.poll(() => actionCalls(browser)).toEqual([expected]);
  });

  it("keeps working when a request fails and hides Properties without the capability", async () => {
    native.handlers.set("delete-file", () => {
      throw new Error("storage: busy");
    });
    await openMenu(browser, "file_actions", {
      height: fileMenuHeight(3, 0),
      capabilities: { globalInput: true, fileProperties: false, customStorageLocation: true },
    });
    await browser.emit("file-actions-data", file("photo.png"), false, null);
    await expect.poll(buttonLabels).toEqual(["Rename", "Delete"]);
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await expect.poll(() => actionCalls(browser).length).toBe(2);
  });

  it("keeps every capability when reading them fails", async () => {
    native.handlers.set("get-platform-capabilities", () => {
      throw new Error("no capabilities");
    });
    await openMenu(browser, "file_actions", { height: fileMenuHeight(3, 0) });
    await browser.emit("file-actions-data", file("photo.png"), false, null);
    expect(await buttonLabels()).toEqual(["Rename", "Properties", "Delete"]);
  });

  it("lists connected clouds in their order and follows status changes", async () => {
    await openMenu(browser, "file_actions", {
      height: fileMenuHeight(3, 2),
      clouds: [
        { provider: "dropbox", state: "connected" },
        { provider: "onedrive", state: "disconnected" },
        { provider: "drive", state: "connected" },
      ],
    });
    await browser.emit("file-actions-data", file("photo.png"), false, null);
    const clouds = () => page.locator(".file-menu__cloud").allTextContents();
    await expect.poll(clouds).toEqual(["Google Drive", "Dropbox"]);
    await browser.emit("cloud-status-changed", connected("drive"));
    await expect.poll(clouds).toEqual(["Google Drive"]);
    await browser.emit("cloud-status-changed", []);
    await expect.poll(() => page.locator(".context-menu__separator").count()).toBe(2);
  });

  it("shows its tooltips inside the window", async () => {
    await openMenu(browser, "file_actions", { height: fileMenuHeight(3, 0) });
    await browser.emit("file-actions-data", file("photo.png", { folder: "Work" }), true, {
      count: 2,
      totalSize: 10,
    });
    for (const name of ["Rename All", "Delete All"]) {
      await page.getByRole("menuitem", { name }).hover();
      const tip = page.locator(".page-tip[data-shown]", { hasText: name });
      await expect.poll(() => tip.evaluate((t) => getComputedStyle(t).opacity)).toBe("1");
      const box = (await tip.boundingBox())!;
      expect(box.x).toBeGreaterThanOrEqual(8);
      expect(box.x + box.width).toBeLessThanOrEqual(184 - 8);
    }
  });
});

describe("multi-file actions menu", () => {
  const files = [file("a.png", { size: 1024 }), file("b.pdf", { size: 2048 })];

  it("heads the selection and shows its rows", async () => {
    await openMenu(browser, "multi_file_actions", { height: fileMenuHeight(2, 0) });
    await browser.emit("multi-file-actions-data", files);
    expect(await header()).toEqual(["2 files selected", "3KB"]);
    expect(await rowTexts()).toEqual([
      "Copy selected to ...",
      "Move selected to ...",
      "Zip selected",
      "Create PDF",
      "Show in Folder",
    ]);
    const titles = await page
      .locator(".context-menu__btn-group button")
      .evaluateAll((b) => b.map((x) => x.getAttribute("title")));
    expect(titles).toEqual(["Rename selected", "Properties", "Delete selected"]);
  });

  it("shows nothing for an empty selection", async () => {
    await openMenu(browser, "multi_file_actions", { height: fileMenuHeight(0, 0) });
    await browser.emit("multi-file-actions-data", files);
    await browser.emit("multi-file-actions-data", []);
    expect(await page.locator("#root").evaluate((r) => r.childElementCount)).toBe(0);
  });

  it.each([
    ["Rename selected", ["multi-file-rename-selected", [files]]],
    ["Properties", ["show-files-properties", [files]]],
    ["Delete selected", ["delete-selected-files", [files]]],
    ["Copy selected to ...", ["copy-selected-to", [files]]],
    ["Move selected to ...", ["move-selected-to", [files]]],
    ["Zip selected", ["zip-files", [files]]],
    ["Create PDF", ["create-pdf-from-files", [files]]],
    ["Show in Folder", ["show-in-folder", [files[0]]]],
  ] as const)("%s sends its request", async (label, expected) => {
    await openMenu(browser, "multi_file_actions", { height: fileMenuHeight(2, 0) });
    await browser.emit("multi-file-actions-data", files);
    await page.getByRole("menuitem", { name: label, exact: true }).click();
    await expect.poll(() => actionCalls(browser)).toEqual([expected]);
  });
});

describe("sub-menus", () => {
  const pdfs = [file("a.pdf"), file("b.pdf")];

  async function openWithClouds() {
    await openMenu(browser, "multi_file_actions", {
      height: fileMenuHeight(2, 2),
      clouds: connected("drive", "dropbox"),
      clock: true,
    });
    await browser.emit("multi-file-actions-data", pdfs);
    await expect.poll(() => page.locator(".file-menu__cloud").count()).toBe(2);
    native.calls = [];
  }

  const row = (name: string) => page.getByRole("menuitem", { name, exact: true });
  async function hover(name: string) {
    const box = (await row(name).boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  }
  async function anchor(name: string) {
    const box = (await row(name).boundingBox())!;
    return { x: box.x + box.width + 6, y: box.y };
  }
  const sent = () => actionCalls(browser).map(([c, a]) => (a.length ? [c, ...a] : [c]));

  it("opens PDF tools after 200 ms of hover, not after 150 ms", async () => {
    await openWithClouds();
    await hover("PDF tools");
    await page.clock.runFor(150);
    await hover("Show in Folder");
    await page.clock.runFor(500);
    expect(sent()).toEqual([["cancel-close-pdf-tools"]]);

    native.calls = [];
    await hover("PDF tools");
    await page.clock.runFor(199);
    expect(sent()).toEqual([["cancel-close-pdf-tools"]]);
    await page.clock.runFor(1);
    await expect
      .poll(sent)
      .toEqual([
        ["cancel-close-pdf-tools"],
        ["cancel-close-pdf-tools"],
        ["schedule-close-cloud-actions"],
        ["open-pdf-tools", await anchor("PDF tools")],
      ]);
    expect(await row("PDF tools").getAttribute("aria-expanded")).toBe("true");
  });

  it("moves from PDF tools to a cloud after 200 ms and between clouds at once", async () => {
    await openWithClouds();
    await hover("PDF tools");
    await page.clock.runFor(200);
    await expect.poll(() => row("PDF tools").getAttribute("aria-expanded")).toBe("true");
    native.calls = [];

    await hover("Google Drive");
    await expect
      .poll(sent)
      .toEqual([["schedule-close-pdf-tools"], ["cancel-close-cloud-actions"], ["schedule-close-pdf-tools"]]);
    native.calls = [];
    await page.clock.runFor(200);
    await expect.poll(sent).toEqual([["open-cloud-actions", "drive", await anchor("Google Drive")]]);
    expect(await row("PDF tools").getAttribute("aria-expanded")).toBe("false");

    native.calls = [];
    await hover("Dropbox");
    await expect
      .poll(sent)
      .toEqual([
        ["schedule-close-cloud-actions"],
        ["cancel-close-cloud-actions"],
        ["schedule-close-pdf-tools"],
        ["open-cloud-actions", "dropbox", await anchor("Dropbox")],
      ]);
    expect(await row("Dropbox").getAttribute("aria-expanded")).toBe("true");
    expect(await row("Google Drive").getAttribute("aria-expanded")).toBe("false");

    await browser.emit("cloud-actions-closed");
    await expect.poll(() => row("Dropbox").getAttribute("aria-expanded")).toBe("false");
  });

  it("reopens PDF tools at once while it is still marked open", async () => {
    await openWithClouds();
    await hover("PDF tools");
    await page.clock.runFor(200);
    await hover("Show in Folder");
    native.calls = [];
    await hover("PDF tools");
    await expect.poll(sent).toContainEqual(["open-pdf-tools", await anchor("PDF tools")]);
    await browser.emit("pdf-tools-closed");
    await expect.poll(() => row("PDF tools").getAttribute("aria-expanded")).toBe("false");
  });

  it("is operated by keyboard: Down, Enter, Right, Escape", async () => {
    await openWithClouds();
    const focused = () => page.evaluate(() => document.activeElement?.textContent || document.activeElement?.getAttribute("aria-label"));
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("Rename selected");
    await page.keyboard.press("ArrowUp");
    expect(await focused()).toBe("Dropbox");
    for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("Zip selected");
    await page.keyboard.press("Enter");
    await expect.poll(sent).toEqual([["zip-files", pdfs]]);

    native.calls = [];
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("PDF tools");
    await page.keyboard.press("ArrowRight");
    await expect
      .poll(sent)
      .toEqual([["cancel-close-pdf-tools"], ["schedule-close-cloud-actions"], ["open-pdf-tools", await anchor("PDF tools")]]);

    native.calls = [];
    await page.keyboard.press("Escape");
    await expect.poll(sent).toEqual([["schedule-close-pdf-tools"]]);

    native.calls = [];
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await focused()).toBe("Google Drive");
    await page.keyboard.press("ArrowRight");
    await expect
      .poll(sent)
      .toEqual([
        ["cancel-close-cloud-actions"],
        ["schedule-close-pdf-tools"],
        ["open-cloud-actions", "drive", await anchor("Google Drive")],
      ]);
    expect(await row("PDF tools").getAttribute("aria-expanded")).toBe("false");
  });
});
