// Drops and pastes on the drop page, and what the list does with them.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openDrop, tileNames } from "./drop_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

interface DropSpec {
  files?: { name: string; text: string }[];
  data?: Record<string, string>;
}

// A drop on the drop zone as the web view delivers it: dragover first, then the drop.
function drop(page: Page, spec: DropSpec) {
  return page.evaluate(({ files = [], data = {} }) => {
    const transfer = new DataTransfer();
    for (const f of files) transfer.items.add(new File([f.text], f.name));
    for (const [type, value] of Object.entries(data)) transfer.setData(type, value);
    const zone = document.querySelector(".drop-zone")!;
    const at = { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: 100, clientY: 120 };
    zone.dispatchEvent(new DragEvent("dragover", at));
    zone.dispatchEvent(new DragEvent("drop", at));
  }, spec);
}

const calls = (_: FakeShelf, ...channels: string[]) =>
  browser.native.calls.filter((c) => channels.includes(c.channel)).map((c) => [c.channel, ...c.args]);

describe("drops", () => {
  it("stores dropped File objects from their bytes and shows them at once", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => s.add("Tovik", "old.png") });
    await drop(page, { files: [{ name: "a.txt", text: "hello" }, { name: "b.png", text: "png!" }] });
    await expect.poll(() => tileNames(page)).toEqual(["a.txt", "b.png", "old.png"]);
    expect(browser.native.drops).toEqual([{ notice: "file:drop:100:120", dropId: "1" }]);
    expect(calls(shelf, "cancel-drag-deletion")).toEqual([["cancel-drag-deletion"]]);
    expect(shelf.files.map((f) => [f.name, f.size])).toEqual([
      ["old.png", 1000],
      ["a.txt", 5],
      ["b.png", 4],
    ]);
  });

  it("imports a drop that carries only a URI list of files, by markers in URI order", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => s.add("Work", "w.png") });
    shelf.dropPaths.set("1", ["/home/u/one.pdf", "/home/u/two words.txt", "/home/u/three.png"]);
    const list = "file:///home/u/one.pdf\r\nfile:///home/u/two%20words.txt\r\nfile:///home/u/three.png\r\n";
    await drop(page, { data: { "text/uri-list": list } });
    await expect.poll(() => tileNames(page)).toEqual(["one.pdf", "two words.txt", "three.png", "w.png"]);
    expect(calls(shelf, "tovik:resolve-dropped-files", "import-files-from-paths")).toEqual([
      ["tovik:resolve-dropped-files", ["tovik-drop:1/0", "tovik-drop:1/1", "tovik-drop:1/2"]],
      ["import-files-from-paths", ["/home/u/one.pdf", "/home/u/two words.txt", "/home/u/three.png"], "Work"],
    ]);
  });

  it("stores every file of a drop whose URI list the web view hides, and refuses one past the limit", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => s.add("Work", "w.png") });
    const paths = (n: number) => Array.from({ length: n }, (_, i) => `/in/f${i}.txt`);
    shelf.dropPaths.set("1", paths(2500));
    await drop(page, { data: { "text/uri-list": "" } });
    await expect.poll(() => shelf.files.length).toBe(2501);
    const imports = calls(shelf, "import-files-from-paths");
    expect(imports).toEqual([["import-files-from-paths", paths(2500), "Work"]]);
    expect(calls(shelf, "tovik:resolve-dropped-files")).toHaveLength(3);

    shelf.dropPaths.set("2", paths(100_001));
    await drop(page, { data: { "text/uri-list": "" } });
    await expect
      .poll(() => shelf.sent("toast-error"))
      .toEqual([["100001 files dropped: at most 100000 can be added at once"]]);
    expect(calls(shelf, "import-files-from-paths")).toHaveLength(1);
    expect(shelf.files.length).toBe(2501);
  });

  it("keeps a dropped page address as a link and stores plain text not at all", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => s.add("Tovik", "old.png") });
    await drop(page, { data: { "text/plain": "just words" } });
    await drop(page, { data: { "text/uri-list": "# from a browser\r\nhttps://example.test/page" } });
    await expect.poll(() => tileNames(page)).toEqual(["example.test.url", "old.png"]);
    expect(calls(shelf, "save-image-from-url", "save-link-to-storage")).toEqual([
      ["save-link-to-storage", "https://example.test/page", "example.test", "Tovik"],
    ]);
  });

  it("hides the window after every drop when the behaviour is closes", async () => {
    const { page, shelf } = await openDrop(browser, {
      fill: (s) => {
        s.add("Tovik", "old.png");
        s.appBehavior = "closes";
      },
    });
    await drop(page, { data: { "text/plain": "nothing to store" } });
    await expect.poll(() => shelf.sent("hide-drop-window-animated")).toEqual([[100]]);
  });
});

describe("paste", () => {
  it("adds from the clipboard outside text fields, and reads the page's images when that adds nothing", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => s.add("Tovik", "old.png") });
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["img"], "x.png", { type: "image/png" }));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => tileNames(page)).toEqual(["clipboard.png", "old.png"]);
    expect(calls(shelf, "add-from-clipboard", "save-image-to-storage").map((c) => c[0])).toEqual([
      "add-from-clipboard",
      "save-image-to-storage",
    ]);
  });
});

describe("list", () => {
  it("lists the default folder first and falls back when the active folder goes", async () => {
    const { page, shelf } = await openDrop(browser, {
      fill: (s) => {
        s.add("Alpha", "a.png");
        s.add("Tovik", "t.png");
        s.activeFolder = "Alpha";
      },
    });
    expect(await tileNames(page)).toEqual(["a.png"]);
    await browser.emit("stored-files-patched", { removed: ["storage/Alpha/a.png"], renamed: [] });
    await expect.poll(() => tileNames(page)).toEqual(["t.png"]);
    // The settings still name the folder that went: the first folder becomes active and is stored.
    expect(shelf.sent("set-active-folder")).toEqual([["Tovik"]]);
  });

  it("makes the default folder of an empty shelf active and tells the settings", async () => {
    const { page, shelf } = await openDrop(browser, { fill: (s) => (s.activeFolder = "Gone") });
    await expect.poll(() => shelf.sent("set-active-folder")).toEqual([["Tovik"]]);
    expect(await page.locator(".stored-file").count()).toBe(0);
  });
});
