// The drop page's list: folders, the active folder, and what list events do to the selection.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openDrop, tileNames } from "./drop_support.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();

describe("drop page list", () => {
  it("shows the active folder's newest four files as the stack", async () => {
    const { page, shelf } = await openDrop(browser, {
      fill: (s) => {
        s.addMany("Tovik", 6);
        s.add("Work", "plan.pdf");
      },
    });
    expect(await tileNames(page)).toEqual(["photo-00005.png", "photo-00004.png", "photo-00003.png", "photo-00002.png"]);
    expect(shelf.sent("set-active-folder")).toEqual([]);
    await browser.screenshot("drop-stack-light");
  });

  it("asks for its list before the framework's script has loaded", async () => {
    const page = browser.page();
    const asked = () => browser.native.calls.some((c) => c.channel === "get-all-images-from-storag");
    let askedFirst = false;
    // The framework's script is held until the list is asked for, or for at most 10 s.
    await page.route(/\/assets\/framework-[^/]*\.js$/, async (route) => {
      for (let waited = 0; !asked() && waited < 10_000; waited += 20) await new Promise((r) => setTimeout(r, 20));
      askedFirst = asked();
      await route.continue();
    });
    const { page: shown } = await openDrop(browser, { fill: (s) => s.addMany("Tovik", 2) });
    expect(askedFirst).toBe(true);
    expect(await tileNames(shown)).toEqual(["photo-00001.png", "photo-00000.png"]);
    expect(browser.native.calls.filter((c) => c.channel === "get-all-images-from-storag")).toHaveLength(1);
  });
});

describe("drop page list events", () => {
  const listRequests = () => browser.native.calls.filter((c) => c.channel === "get-all-images-from-storag").length;
  // The grid's names in the order of its places (its tiles stay where they are in the document).
  const shown = (page: Page) =>
    page
      .locator(".stored-file")
      .evaluateAll((tiles) =>
        tiles
          .map((t) => ({ at: Number((t as HTMLElement).dataset.index), name: t.getAttribute("data-path")!.split("/").pop()! }))
          .sort((a, b) => a.at - b.at)
          .map((t) => decodeURIComponent(t.name)),
      );

  it("takes the patches that follow its list and asks for the whole list after one that does not", async () => {
    const { page, shelf } = await openDrop(browser, { expanded: true, fill: (s) => s.addMany("Tovik", 3) });
    const [first, second, third] = shelf.files.map((f) => ({ ...f }));
    await browser.emit("storage-changed", [first, second, third], 1);
    const added = shelf.add("Tovik", "added.png");
    await browser.emit("storage-changed", { removed: [first!.path], changed: [{ at: 2, file: added }] }, 2);
    await expect.poll(() => shown(page)).toEqual(["added.png", "photo-00002.png", "photo-00001.png"]);
    expect(listRequests()).toBe(1);
    // Number 3 never came: the page asks for the whole list, which still holds the first file.
    await browser.emit("storage-changed", { removed: [second!.path], changed: [] }, 4);
    await expect.poll(listRequests).toBe(2);
    await expect.poll(() => shown(page)).toEqual(["added.png", "photo-00002.png", "photo-00001.png", "photo-00000.png"]);
  });
});

describe("drop page grid", () => {
  it("shows every file of the active folder in the expanded grid", async () => {
    const { page } = await openDrop(browser, { expanded: true, fill: (s) => s.addMany("Tovik", 40) });
    const names = await tileNames(page);
    expect(names[0]).toBe("photo-00039.png");
    await browser.screenshot("drop-grid-light");
  });

  it("shows a list whose answer is too long to send inline", async () => {
    browser.native.inlineAnswer = 1000;
    const { page } = await openDrop(browser, { expanded: true, fill: (s) => s.addMany("Tovik", 40) });
    expect((await tileNames(page))[0]).toBe("photo-00039.png");
    expect(browser.requested().filter((url) => url.includes("/__tovik/answer/"))).toHaveLength(1);
    expect(browser.native.answers.size).toBe(0);
  });
});
