// The folders view and the drop targets in Chromium against the fake shelf.
import { describe, expect, it } from "vitest";
import { flickers } from "../engine_drag.ts";
import { drag, openChrome, sent } from "./chrome_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;

const threeFolders = (s: FakeShelf) => {
  s.addMany("Tovik", 2);
  s.addMany("Work", 7, "doc");
  s.add("Zebra", "z.png");
};

const folderNames = (page: import("playwright-core").Page, selector: string) =>
  page.locator(`${selector} .folder-tile__name`).allTextContents();

describe("folders view", () => {
  it("shows every folder with its count, newest previews and colour, and chooses one", async () => {
    const { page } = await openChrome(browser, {
      fill: (s) => {
        threeFolders(s);
        native.handlers.set("get-holder-color", (name) => (name === "Work" ? "#5ed989" : ""));
      },
    });
    await browser.emit("folders-opened");
    await expect.poll(() => folderNames(page, ".folders-view")).toEqual(["Tovik", "Work", "Zebra"]);
    expect(await page.locator(".folders-view .folder-tile__count").allTextContents()).toEqual([
      "2\u00a0files",
      "7\u00a0files",
      "1\u00a0file",
    ]);
    expect(await page.locator('[data-folder="Work"] .stored-file').count()).toBe(5);
    const dot = page.locator('[data-folder="Work"] .folder-tile__dot');
    await expect.poll(() => dot.evaluate((d) => getComputedStyle(d).backgroundColor)).toBe("rgb(94, 217, 137)");
    // Each folder's colour is asked once; a change of colour needs no question.
    await browser.emit("holder-color-changed", "Zebra", "#fa483d");
    await expect.poll(() => page.locator('[data-folder="Zebra"] .folder-tile__dot').count()).toBe(1);
    await browser.emit("folders-opened");
    const asked = sent(browser, "get-holder-color").map(([n]) => n);
    expect(asked.filter((n) => n === "Work")).toHaveLength(1);

    await page.locator('[data-folder="Work"]').click();
    await expect.poll(() => sent(browser, "set-active-folder").at(-1)).toEqual(["Work"]);
    await expect.poll(() => page.locator(".folders-view").count()).toBe(0);
    expect(sent(browser, "set-show-folders").at(-1)).toEqual([false]);
    expect(await page.locator(".control-button__name").textContent()).toBe("Work");
  });

  it("stores files dropped on a folder tile into that folder and makes it active", async () => {
    const { page, shelf } = await openChrome(browser, { fill: threeFolders, expanded: true });
    await browser.emit("folders-opened");
    await page.locator('[data-folder="Zebra"]').waitFor();
    // From one tile straight onto the next: the view stays, and only the tile under the drag is marked.
    await drag(page, [{ to: '[data-folder="Zebra"] .folder-tile__info' }], "new.png");
    expect(await page.locator(".folder-tile--hovered").getAttribute("data-folder")).toBe("Zebra");
    await drag(page, [{ to: '[data-folder="Work"] .folder-tile__info' }]);
    expect(await page.locator(".folder-tile--hovered").getAttribute("data-folder")).toBe("Work");
    await drag(page, [{ to: '[data-folder="Zebra"] .folder-tile__info' }, { drop: true }]);
    await expect.poll(() => shelf.files.filter((f) => f.folder === "Zebra").map((f) => f.name).sort()).toEqual(["new.png", "z.png"]);
    await expect.poll(() => sent(browser, "set-active-folder").at(-1)).toEqual(["Zebra"]);
    await expect.poll(() => page.locator(".folders-view").count()).toBe(0);
    expect(sent(browser, "hide-drop-window-animated")).toEqual([]);
  });

  it("opens a preview's actions for its whole folder", async () => {
    const { page } = await openChrome(browser, { fill: threeFolders });
    await browser.emit("folders-opened");
    await page.locator('[data-folder="Zebra"] .stored-file').click({ button: "right" });
    await expect.poll(() => sent(browser, "open-file-actions").length).toBe(1);
    const [file, , whole, summary] = sent(browser, "open-file-actions")[0]!;
    expect([(file as { name: string }).name, whole, summary]).toEqual(["z.png", true, null]);
  });
});

describe("drop targets", () => {
  it("say where to drop without a drag and offer the folders while dragging", async () => {
    const { page } = await openChrome(browser);
    expect(await page.locator(".drop-targets__empty").textContent()).toBe("Drop Files Here");
    expect(await page.locator(".drop-targets__folders").count()).toBe(0);
    await drag(page, [{ to: ".drop-targets__empty" }]);
    await expect.poll(() => page.locator(".drop-targets__folders").count()).toBe(1);
  });

  it("hold the drop targets while a drag crosses the window's elements, and let go when it leaves", async () => {
    const { page } = await openChrome(browser, { fill: threeFolders });
    // Down the drop zone, over the header, the stack and the footer, wobbling across their edges.
    const box = (await page.locator(".drop-zone").boundingBox())!;
    const down = Array.from({ length: 24 }, (_, i): { point: [number, number] } => ({
      point: [box.x + box.width / 2 + ((i % 3) - 1) * 20, box.y + 2 + (i * (box.height - 4)) / 23],
    }));
    const across = await drag(page, down, "a.png");
    expect(across.samples.some((s) => s.targets)).toBe(true);
    expect(flickers(across.samples)).toEqual([]);
    await drag(page, [{ leave: true }]);
    await expect.poll(() => page.locator(".files-layer:not([hidden])").count()).toBe(1);
    expect(await page.locator(".drop-targets").count()).toBe(0);
  });

  it("open the folder targets after 250 ms on the Folders button, anew after leaving", async () => {
    const { page } = await openChrome(browser, { fill: threeFolders, clockAt: new Date(2026, 2, 3, 9, 5, 0) });
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders svg" }]);
    await page.clock.runFor(200);
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders" }]);
    await page.clock.runFor(249);
    expect(await page.locator(".drop-targets__grid").count()).toBe(0);
    expect(await page.locator(".drop-targets__folders[data-hovered]").count()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => folderNames(page, ".drop-targets__grid")).toEqual(["Create New", "Tovik", "Work", "Zebra"]);

    // The targets stay while the drag hovers the window, and close when it leaves.
    await page.clock.runFor(500);
    expect(await page.locator(".drop-targets__grid").count()).toBe(1);
    await drag(page, [{ leave: true }]);
    await expect.poll(() => page.locator(".drop-targets__grid").count()).toBe(0);
  });

  it.each([
    [new Date(2026, 2, 3, 9, 5, 7), "3.3.2026-9.5.7"],
    [new Date(2026, 11, 31, 23, 59, 59), "31.12.2026-23.59.59"],
  ])("file a drop on Create New at %s into %s", async (at, folder) => {
    const { page, shelf } = await openChrome(browser, { fill: threeFolders, clockAt: at });
    await page.clock.setFixedTime(at);
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders" }], "fresh.png");
    await page.clock.runFor(250);
    await page.locator(".drop-targets__grid").waitFor();
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Create New"]' }]);
    expect(await page.locator(".drop-targets__grid .folder-tile--hovered").count()).toBe(1);
    // Resting there past the targets' 100 ms keeps them.
    await page.clock.runFor(500);
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Create New"] .folder-tile__create' }, { drop: true }]);
    await expect.poll(() => shelf.files.filter((f) => f.folder === folder).map((f) => f.name)).toEqual(["fresh.png"]);
    await expect.poll(() => sent(browser, "set-active-folder").at(-1)).toEqual([folder]);
    await expect.poll(() => page.locator(".drop-targets__grid").count()).toBe(0);
  });

  it("store a drop on a folder target into that folder", async () => {
    const { page, shelf } = await openChrome(browser, { fill: threeFolders, clockAt: new Date(2026, 2, 3, 9, 0, 0) });
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders" }], "w.png");
    await page.clock.runFor(250);
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Work"] .folder-tile__name' }, { drop: true }]);
    await expect.poll(() => shelf.files.some((f) => f.folder === "Work" && f.name === "w.png")).toBe(true);
    await expect.poll(() => sent(browser, "set-active-folder").at(-1)).toEqual(["Work"]);
  });

  it("scroll while a drag rests near their bottom edge, so the last folder takes a drop", async () => {
    const manyFolders = (s: FakeShelf) => {
      for (let i = 1; i <= 11; i++) s.add(`Folder ${String(i).padStart(2, "0")}`, `f${i}.txt`);
    };
    const { page, shelf } = await openChrome(browser, { fill: manyFolders, clockAt: new Date(2026, 2, 3, 9, 0, 0) });
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders" }], "late.png");
    await page.clock.runFor(250);
    const grid = page.locator(".drop-targets__grid");
    await grid.waitFor();
    const box = (await grid.boundingBox())!;
    // The grid ends inside the window: nothing is cut by its bottom edge.
    expect(box.y + box.height).toBeLessThanOrEqual(page.viewportSize()!.height);
    await browser.screenshot("drop-targets-many-top-light");
    const scrolled = () => grid.evaluate((el) => el.scrollTop);
    expect(await scrolled()).toBe(0);
    // In the middle nothing moves; near the bottom edge the targets scroll down to their end.
    await drag(page, [{ point: [box.x + box.width / 2, box.y + box.height / 2] }]);
    await page.clock.runFor(500);
    expect(await scrolled()).toBe(0);
    await drag(page, [{ point: [box.x + box.width / 2, box.y + box.height - 6] }]);
    await page.clock.runFor(3000);
    const end = await grid.evaluate((el) => el.scrollHeight - el.clientHeight);
    expect(end).toBeGreaterThan(0);
    await expect.poll(scrolled).toBe(end);
    await browser.screenshot("drop-targets-many-end-light");
    await browser.emit("tovik:theme-changed", "dark");
    await browser.screenshot("drop-targets-many-end-dark");
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Folder 11"] .folder-tile__name' }, { drop: true }]);
    await expect.poll(() => shelf.files.some((f) => f.folder === "Folder 11" && f.name === "late.png")).toBe(true);
  });

  it("make the new folder active even when nothing could be stored", async () => {
    const { page } = await openChrome(browser, { fill: threeFolders, clockAt: new Date(2026, 2, 3, 9, 5, 7) });
    await page.clock.setFixedTime(new Date(2026, 2, 3, 9, 5, 7));
    await drag(page, [{ to: ".drop-zone" }, { to: ".drop-targets__folders" }]);
    await page.clock.runFor(250);
    await drag(page, [{ to: '.drop-targets__grid [data-folder="Create New"]' }, { drop: true }]);
    await expect.poll(() => sent(browser, "set-active-folder").at(-1)).toEqual(["3.3.2026-9.5.7"]);
  });
});
