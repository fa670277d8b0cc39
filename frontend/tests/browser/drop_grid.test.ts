// The expanded grid with real mouse and keyboard: selection, marquee, list events, menus,
// drag-out and rename.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { besideGrid, centreOf, openDrop, selectedNames } from "./drop_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
let page: Page;
let shelf: FakeShelf;

const tile = (i: number) => `.stored-file[data-index="${i}"]`;
const name = (i: number) => `photo-${String(i).padStart(5, "0")}.png`;
// The grid lists newest first: tile i shows photo n-1-i.
const shown = (n: number, ...indices: number[]) => indices.map((i) => name(n - 1 - i));

async function grid(count: number) {
  ({ page, shelf } = await openDrop(browser, { expanded: true, fill: (s) => s.addMany("Tovik", count) }));
}

// The names of the mounted tiles that show another file's picture or name than their own, or an id
// that is not their index's.
const mismatches = () =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>(".stored-file")].flatMap((t) => {
      const file = t.getAttribute("data-path")!;
      const name = decodeURIComponent(file.split("/").pop()!);
      const img = t.querySelector("img");
      const shown = t.querySelector(".stored-file__name")?.getAttribute("title");
      // The address is the file's own, with what is known of its bytes as the query.
      const own = img?.getAttribute("src")?.split("?")[0] === file && shown === name && t.id === `tile-${t.dataset.index}`;
      return own ? [] : [name];
    }),
  );

async function check(i: number, modifiers: ("Shift" | "Control")[] = []) {
  await page.hover(tile(i));
  for (const m of modifiers) await page.keyboard.down(m);
  await page.click(`${tile(i)} .stored-file__selected-icon`);
  for (const m of modifiers) await page.keyboard.up(m);
}

describe("selection", () => {
  beforeEach(() => grid(12));

  it("starts with a check box, then clicks select, Shift adds the range from the anchor", async () => {
    await page.click(tile(5));
    expect(await selectedNames(page)).toEqual([]);
    await check(5);
    expect(await selectedNames(page)).toEqual(shown(12, 5));
    await page.click(tile(7));
    // The click made 7 the anchor.
    await page.click(tile(2), { modifiers: ["Shift"] });
    expect(await selectedNames(page)).toEqual(shown(12, 2, 3, 4, 5, 6, 7));
    await page.click(tile(9));
    await page.click(tile(11), { modifiers: ["Shift"] });
    expect(await selectedNames(page)).toEqual(shown(12, 2, 3, 4, 5, 6, 7, 9, 10, 11));
    await page.click(tile(7));
    expect(await selectedNames(page)).toEqual(shown(12, 2, 3, 4, 5, 6, 9, 10, 11));
  });

  it("clears on a press outside the tiles, Escape, focus loss and list events that change the files", async () => {
    const select = async () => {
      await check(0);
      await page.click(tile(1));
      expect(await selectedNames(page)).toHaveLength(2);
    };
    await select();
    await page.mouse.click(3, 240);
    expect(await selectedNames(page)).toEqual([]);
    await select();
    await page.keyboard.press("Escape");
    expect(await selectedNames(page)).toEqual([]);
    await select();
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    expect(await selectedNames(page)).toEqual([]);

    await select();
    await browser.emit("thumbnails-updated", shelf.files);
    expect(await selectedNames(page)).toHaveLength(2);
    await browser.emit("storage-changed", shelf.files);
    expect(await selectedNames(page)).toHaveLength(2);
    shelf.add("Tovik", "new.png");
    await browser.emit("storage-changed", shelf.files);
    await expect.poll(() => selectedNames(page)).toEqual([]);
    await select();
    await browser.emit("refresh-stored-files", shelf.files);
    await expect.poll(() => selectedNames(page)).toEqual([]);
  });

  it("copies the selection's paths with Ctrl+C and deletes it with Delete", async () => {
    await check(0);
    await page.click(tile(1));
    await page.keyboard.press("Control+c");
    expect(shelf.sent("copy-to-clipboard")).toEqual([[["storage/Tovik/photo-00011.png", "storage/Tovik/photo-00010.png"]]]);
    await page.keyboard.press("Delete");
    await expect.poll(() => page.locator(".stored-file").count()).toBe(10);
    await expect.poll(() => selectedNames(page)).toEqual([]);
    expect(shelf.files.map((f) => f.name)).not.toContain("photo-00011.png");
  });

  it("opens the file's actions on one tile and the multi-file actions on a selection", async () => {
    await page.click(tile(3), { button: "right" });
    const [one] = shelf.sent("open-file-actions");
    expect(one).toMatchObject([{ name: name(8) }, { x: expect.any(Number), y: expect.any(Number) }, false, null]);
    expect(await page.locator("body.overlay").count()).toBe(1);
    await browser.emit("file-actions-closed");
    await expect.poll(() => page.locator("body.overlay").count()).toBe(0);

    await check(1);
    await page.click(tile(2));
    await page.click(tile(2), { button: "right" });
    const [many] = shelf.sent("open-multi-file-actions");
    expect((many![0] as { name: string }[]).map((r) => r.name)).toEqual(shown(12, 1, 2));
    // While that popup is open a press elsewhere keeps the selection.
    await browser.emit("drag-end", false, true);
    await page.mouse.click(3, 240);
    expect(await selectedNames(page)).toHaveLength(2);
    await browser.emit("multi-file-actions-closed");
    await page.mouse.click(3, 240);
    expect(await selectedNames(page)).toEqual([]);
  });

  it("opens a file on a double press", async () => {
    await page.dblclick(tile(4));
    expect(shelf.sent("open-file")).toEqual([[expect.objectContaining({ name: name(7) })]]);
  });
});

describe("keyboard", () => {
  beforeEach(() => grid(12));

  it("is one tab stop that moves by columns and selects with Shift, Space and Ctrl+A", async () => {
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("listbox");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Shift+ArrowDown");
    expect(await selectedNames(page)).toEqual(shown(12, 1, 2, 3, 4, 5));
    await page.keyboard.press("Home");
    await page.keyboard.press("Space");
    expect(await selectedNames(page)).toEqual(shown(12, 0, 1, 2, 3, 4, 5));
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+a");
    expect(await selectedNames(page)).toHaveLength(12);
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    expect(shelf.sent("open-file")).toEqual([[expect.objectContaining({ name: name(0) })]]);
    await page.keyboard.press("ContextMenu");
    expect(shelf.sent("open-multi-file-actions")).toHaveLength(1);
  });
});

describe("marquee", () => {
  it("selects what it covers with replace, Shift and Ctrl, and nothing under 5 px", async () => {
    await grid(12);
    const first = (await page.locator(tile(0)).boundingBox())!;
    const second = (await page.locator(tile(1)).boundingBox())!;
    const start = await besideGrid(page, "left", first.y + 10);
    const drawTo = async (x: number, y: number, modifiers: string[] = []) => {
      for (const m of modifiers) await page.keyboard.down(m);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(x, y, { steps: 4 });
      await expect.poll(() => page.locator(".marquee").count()).toBe(1);
      await page.mouse.up();
      for (const m of modifiers) await page.keyboard.up(m);
    };
    // The selection shows once the grid has drawn the marquee's last step.
    await drawTo(second.x + 10, first.y + 20);
    await expect.poll(() => selectedNames(page)).toEqual(shown(12, 0, 1));
    await page.click(tile(2));
    await drawTo(second.x + 10, first.y + 20, ["Control"]);
    await expect.poll(() => selectedNames(page)).toEqual(shown(12, 2));
    await drawTo(second.x + 10, first.y + 20, ["Shift"]);
    await expect.poll(async () => (await selectedNames(page)).sort()).toEqual(shown(12, 0, 1, 2).sort());

    // With Shift the press keeps the selection, and a marquee under 5 px changes nothing.
    await page.keyboard.down("Shift");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 3, start.y + 3);
    await page.mouse.up();
    await page.keyboard.up("Shift");
    expect(await page.locator(".marquee").count()).toBe(0);
    expect(await selectedNames(page)).toHaveLength(3);
    // A plain click there clears it.
    await page.mouse.click(start.x, start.y);
    await expect.poll(() => selectedNames(page)).toEqual([]);
  });

  it("keeps scrolling while the pointer rests at the bottom, over 300 tiles", { timeout: 120_000 }, async () => {
    await grid(300);
    const scroller = page.locator(".expanded-grid__scroller");
    const box = (await scroller.boundingBox())!;
    const first = (await page.locator(tile(0)).boundingBox())!;
    const second = (await page.locator(tile(1)).boundingBox())!;
    const start = await besideGrid(page, "left", first.y + 10);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(second.x + second.width / 2, box.y + box.height - 4, { steps: 5 });
    const atEnd = () => scroller.evaluate((e) => e.scrollTop > 0 && e.scrollTop + e.clientHeight >= e.scrollHeight - 1);
    // 18 px a frame through some 11,000 px: headless frames are slow on a loaded machine.
    await expect.poll(atEnd, { timeout: 100_000, interval: 500 }).toBe(true);
    await page.mouse.up();
    // Columns 0 and 1 of every row.
    expect(await page.evaluate(() => document.querySelectorAll(".stored-file[data-selected]").length)).toBeGreaterThan(0);
    await page.keyboard.press("Control+c");
    const [paths] = shelf.sent("copy-to-clipboard");
    expect((paths![0] as string[]).length).toBe(150);
  });

  it("shows each file's own picture, name and selection on the tiles a scroll brings in", async () => {
    await grid(300);
    await check(1);
    const scroller = page.locator(".expanded-grid__scroller");
    // The index of the first tile wholly in view once the scroll has rendered.
    const middle = () =>
      scroller.evaluate((e) => {
        const top = e.getBoundingClientRect().top;
        const tiles = [...e.querySelectorAll(".stored-file")].filter((t) => t.getBoundingClientRect().top >= top);
        return Number(tiles[0]?.getAttribute("data-index") ?? -1);
      });
    let before = await middle();
    for (const top of [700, 2900, 6100, 0]) {
      await scroller.evaluate((e, y) => (e.scrollTop = y), top);
      await expect.poll(async () => (await middle()) >= 0 && (await middle()) !== before).toBe(true);
      before = await middle();
      // The pictures come once the scroll has settled.
      await expect.poll(mismatches).toEqual([]);
      // The mounted tiles are one run of indices, each once.
      const indices = await page
        .locator(".stored-file")
        .evaluateAll((tiles) => tiles.map((t) => Number(t.getAttribute("data-index"))).sort((a, b) => a - b));
      expect(indices).toEqual(indices.map((_, k) => indices[0]! + k));
      expect(await selectedNames(page)).toEqual(top === 0 ? shown(300, 1) : []);
    }
  });

  it("ends on Escape and keeps the selection", async () => {
    await grid(12);
    await check(5);
    const first = (await page.locator(tile(0)).boundingBox())!;
    const start = await besideGrid(page, "left", first.y + 10);
    await page.keyboard.down("Shift");
    await page.mouse.move(start.x, start.y);
    await page.mouse.down({ button: "left" });
    await page.mouse.move(first.x + 200, first.y + 30, { steps: 4 });
    await expect.poll(() => page.locator(".marquee").count()).toBe(1);
    await page.keyboard.press("Escape");
    await page.keyboard.up("Shift");
    expect(await page.locator(".marquee").count()).toBe(0);
    await page.mouse.up();
    await expect.poll(() => selectedNames(page)).toContain(name(6));
  });
});

// The size of the PNG a drag-out message carries.
function pngSize(bytes: { $bytes: string }): [number, number] {
  const png = Buffer.from(bytes.$bytes, "base64");
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

// The drag image is drawn from previews fetched and decoded first.
const slow = { timeout: 15_000 };

describe("list changes", () => {
  // Each list event that changes the files clears the selection in the same commit that shows
  // them: no state of the page puts the old selection's indices on the new files.
  it.each([
    ["a file stored", (s: FakeShelf) => (s.add("Tovik", "new.png"), browser.emit("storage-changed", s.files))],
    ["the list sent again", (s: FakeShelf) => (s.add("Tovik", "new.png"), browser.emit("refresh-stored-files", s.files))],
    ["a file removed", (s: FakeShelf) => browser.emit("stored-files-patched", { removed: [s.files.at(-1)!.path], renamed: [] })],
  ])("never shows the old selection on the new files: %s", async (_, change) => {
    await grid(12);
    await check(0);
    await page.click(tile(1));
    const before = await selectedNames(page);
    expect(before).toEqual(shown(12, 0, 1));
    // Every state of the tiles the page reaches, read as each set of changes lands, before any
    // frame can show it.
    await page.evaluate(() => {
      const w = window as unknown as { selectionSeen: string[][] };
      w.selectionSeen = [];
      const read = () =>
        [...document.querySelectorAll(".stored-file[data-selected]")].map((t) =>
          decodeURIComponent(t.getAttribute("data-path")!.split("/").pop()!),
        );
      new MutationObserver(() => w.selectionSeen.push(read())).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
      });
    });
    await change(shelf);
    await expect.poll(() => selectedNames(page)).toEqual([]);
    const seen = await page.evaluate(() => (window as unknown as { selectionSeen: string[][] }).selectionSeen);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.filter((names) => names.length > 0 && names.join() !== before.join())).toEqual([]);
  });

  it("keeps each tile and its loaded picture with its file when a file is added at the top", async () => {
    await grid(40);
    await expect.poll(mismatches).toEqual([]);
    // Every mounted tile, marked with its file, and whether its picture has loaded.
    const marked = () =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement & { mark?: string }>(".stored-file")].map((t) => {
          t.mark ??= t.getAttribute("data-path")!;
          const img = t.querySelector("img")!;
          const loaded = img.complete && !img.hasAttribute("data-loading");
          return { mark: t.mark, path: t.getAttribute("data-path"), index: Number(t.dataset.index), loaded };
        }),
      );
    const before = await marked();
    await expect.poll(async () => (await marked()).every((t) => t.loaded)).toBe(true);
    shelf.add("Tovik", "added.png");
    await browser.emit("storage-changed", shelf.files);
    await expect.poll(async () => (await marked()).some((t) => t.path?.endsWith("added.png"))).toBe(true);
    const after = await marked();
    expect(await mismatches()).toEqual([]);
    // The files that stay in view keep their tile, one place on, and their picture stays loaded.
    const kept = after.filter((t) => t.mark === t.path && before.some((b) => b.mark === t.mark));
    expect(kept.length).toBeGreaterThanOrEqual(before.length - 4);
    for (const t of kept) {
      expect(t.index).toBe(before.find((b) => b.path === t.path)!.index + 1);
      expect(t.loaded).toBe(true);
    }
    expect(after.find((t) => t.index === 0)?.path).toMatch(/added\.png$/);
  });
});

describe("drag-out", () => {
  async function dragTile(i: number) {
    const from = await centreOf(page, `${tile(i)} .stored-file__preview`);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 3, from.y);
    await page.mouse.move(from.x + 20, from.y + 10);
    await page.mouse.up();
  }

  it("drags an unselected tile alone, a selected one with the whole selection", async () => {
    await grid(12);
    await check(0);
    await dragTile(3);
    await expect.poll(() => shelf.sent("drag-out-image"), slow).toHaveLength(1);
    const [[path, image]] = shelf.sent("drag-out-image") as [[string, { $bytes: string }]];
    expect(path).toBe(`storage/Tovik/${name(8)}`);
    expect(pngSize(image)).toEqual([134, 106]);
    expect(await page.locator(`${tile(3)} .stored-file__placeholder`).count()).toBe(1);
    await browser.emit("drag-end", false, true);
    await expect.poll(() => page.locator(".stored-file__placeholder").count()).toBe(0);

    await dragTile(0);
    await expect.poll(() => shelf.sent("drag-out-images"), slow).toHaveLength(1);
    const [[paths, one]] = shelf.sent("drag-out-images") as [[string[], { $bytes: string }]];
    expect(paths).toEqual([`storage/Tovik/${name(11)}`]);
    expect(pngSize(one)).toEqual([137, 113]);
    await browser.emit("drag-end", false, true);

    for (const i of [1, 2, 3, 4]) await page.click(tile(i));
    await dragTile(2);
    await expect.poll(() => shelf.sent("drag-out-images"), slow).toHaveLength(2);
    const [, [five, fan]] = shelf.sent("drag-out-images") as [unknown, [string[], { $bytes: string }]];
    expect(five).toHaveLength(5);
    expect(pngSize(fan)).toEqual([182, 113]);
  });

  it("drags the whole folder from the stack", async () => {
    ({ page, shelf } = await openDrop(browser, { fill: (s) => s.addMany("Tovik", 6) }));
    await dragTile(0);
    await expect.poll(() => shelf.sent("drag-out-images"), slow).toHaveLength(1);
    const [[paths, image]] = shelf.sent("drag-out-images") as [[string[], { $bytes: string }]];
    expect(paths).toHaveLength(6);
    expect(pngSize(image)).toEqual([182, 113]);
    expect(await page.locator(".stack .stored-file__image").count()).toBe(0);
    // The stack is emptied: no card frame stays behind without its picture.
    expect(await page.locator(".stack .stored-file").evaluateAll((cards) => cards.filter((c) => c.checkVisibility({ visibilityProperty: true })).length)).toBe(0);
    await browser.screenshot("drop-stack-dragging-out-light");
    await browser.emit("drag-end", true, true);
    await expect.poll(() => page.locator(".stack .stored-file__image").count()).toBe(4);
  });

  it("keeps the files a drag-out moved away hidden until the patch removes them", async () => {
    ({ page, shelf } = await openDrop(browser, { fill: (s) => s.addMany("Tovik", 6) }));
    await dragTile(0);
    await expect.poll(() => shelf.sent("drag-out-images"), slow).toHaveLength(1);
    const [[paths]] = shelf.sent("drag-out-images") as [[string[]]];
    // Dropped outside while the shelf does not keep extracted files: they are deleted 500 ms later.
    await browser.emit("drag-end", true, false);
    await expect.poll(() => page.locator(".drop-targets__empty").count()).toBe(1);
    expect(await page.locator(".stack").count()).toBe(0);
    await browser.screenshot("drop-stack-moved-away-light");
    await browser.emit("stored-files-patched", { removed: paths, renamed: [] });
    await expect.poll(() => page.locator(".drop-targets__empty").count()).toBe(1);
    expect(await page.locator(".stack").count()).toBe(0);
  });

  it("shows the files again when the patch could remove none of them", async () => {
    ({ page, shelf } = await openDrop(browser, { fill: (s) => s.addMany("Tovik", 6) }));
    await dragTile(0);
    await expect.poll(() => shelf.sent("drag-out-images"), slow).toHaveLength(1);
    await browser.emit("drag-end", true, false);
    await expect.poll(() => page.locator(".stack").count()).toBe(0);
    await browser.emit("stored-files-patched", { removed: [], renamed: [] });
    await expect.poll(() => page.locator(".stack .stored-file__image").count()).toBe(4);
  });
});

describe("rename in place", () => {
  beforeEach(() => grid(6));

  it("keeps the extension, commits with Enter and follows the patch", async () => {
    await browser.emit("file-rename-selected", { ...shelf.files[5], path: shelf.files[5]!.path });
    const input = page.locator(".stored-file__rename");
    await expect.poll(() => input.evaluate((e) => document.activeElement === e)).toBe(true);
    expect(await input.inputValue()).toBe("photo-00005");
    await page.keyboard.type("Beach\\Day");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(`${tile(0)} .stored-file__name`).getAttribute("title")).toBe("Beach\\Day.png");
    expect(shelf.sent("rename-file")).toEqual([[expect.objectContaining({ name: "photo-00005.png" }), "Beach\\Day.png"]]);
  });

  it("keeps paste and Ctrl+C in the field, and ends with Escape without a request", async () => {
    await check(2);
    await browser.emit("file-rename-selected", shelf.files[5]);
    const input = page.locator(".stored-file__rename");
    await expect.poll(() => input.evaluate((e) => document.activeElement === e)).toBe(true);
    await page.keyboard.press("Control+c");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/plain", "pasted");
      document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.keyboard.press("Escape");
    expect(await input.count()).toBe(0);
    expect(shelf.sent("copy-to-clipboard")).toEqual([]);
    expect(shelf.sent("add-from-clipboard")).toEqual([]);
    expect(shelf.sent("rename-file")).toEqual([]);
  });
});
