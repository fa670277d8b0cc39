// The drop page's header, footer and top strip in Chromium against the fake shelf.
import { describe, expect, it } from "vitest";
import { openChrome, sent } from "./chrome_support.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;

describe("footer", () => {
  it("shows the count and the folder, expands, and runs its quick actions", async () => {
    const { page, shelf } = await openChrome(browser, { fill: (s) => s.addMany("Holiday", 3) });
    expect(await page.locator(".control-button").textContent()).toBe("3Holiday");
    expect(await page.locator(".control-button").getAttribute("title")).toBe("Holiday");
    await page.locator(".control-button").click();
    await expect.poll(() => sent(browser, "expand-drop-window")).toEqual([[]]);

    expect(await page.locator(".footer__quick").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")))).toEqual([
      "Folders",
      "Copy all to",
    ]);
    await page.getByRole("button", { name: "Copy all to" }).click();
    await expect.poll(() => sent(browser, "copy-all-to")).toEqual([[]]);

    native.handlers.set("get-quick-action-left", () => "clear-folder");
    native.handlers.set("get-quick-action-right", () => "move-to");
    await browser.emit("quick-actions-changed");
    await page.getByRole("button", { name: "Move all to" }).click();
    await page.getByRole("button", { name: "Clear folder" }).click();
    await expect.poll(() => [sent(browser, "move-all-to").length, sent(browser, "clear-active-folder").length]).toEqual([1, 1]);

    native.handlers.set("get-quick-action-left", () => "folders");
    await browser.emit("quick-actions-changed");
    const lists = shelf.sent("get-all-images-from-storag").length;
    await page.getByRole("button", { name: "Folders" }).click();
    await expect.poll(() => page.locator(".folders-view").count()).toBe(1);
    expect(shelf.sent("get-all-images-from-storag").length).toBe(lists + 1);
    expect(sent(browser, "set-show-folders").at(-1)).toEqual([true]);
  });

  it.each([
    [99, "99"],
    [100, "99.."],
  ])("counts %d files as %s", async (count, shown) => {
    const { page } = await openChrome(browser, { fill: (s) => s.addMany("Tovik", count) });
    expect(await page.locator(".control-button__count").textContent()).toBe(shown);
  });
});

describe("header", () => {
  it("opens the options once until they close, and closes the window", async () => {
    const { page } = await openChrome(browser, { fill: (s) => s.addMany("Tovik", 2) });
    expect(await page.locator(".header button").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")))).toEqual([
      "Options",
      "Close",
    ]);
    const options = page.getByRole("button", { name: "Options" });
    await options.click();
    await options.click();
    const box = (await options.boundingBox())!;
    await expect
      .poll(() => sent(browser, "open-options"))
      .toEqual([[{ offset: { x: box.x, y: box.y + box.height + 6 }, showFolders: false }]]);
    expect(await options.getAttribute("data-active")).toBe("");
    await browser.emit("options-closed");
    await expect.poll(() => options.getAttribute("data-active")).toBe(null);
    await options.click();
    await expect.poll(() => sent(browser, "open-options").length).toBe(2);

    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => sent(browser, "hide-drop-window")).toEqual([[]]);
  });

  it("titles the expanded folder, offers all folders, its preferences and the way back", async () => {
    const { page } = await openChrome(browser, {
      expanded: true,
      fill: (s) => {
        s.add("Work", "a.png", { size: 1024 });
        s.add("Work", "b.png", { size: 2048 });
        s.activeFolder = "Work";
      },
    });
    const title = page.locator(".header__title");
    expect(await title.textContent()).toBe("Work2\u00a0grabs\u00a0-\u00a03KB");
    await title.hover();
    expect(await title.textContent()).toBe("All Folders");

    const prefs = page.getByRole("button", { name: "Folder preferences" });
    const box = (await prefs.boundingBox())!;
    await prefs.click();
    await expect.poll(() => sent(browser, "open-folder-rename")).toEqual([["Work", { x: box.x, y: box.y + box.height + 6 }]]);

    await title.click();
    await expect.poll(() => page.locator(".header__title").textContent()).toBe("Folders");
    expect(await prefs.count()).toBe(0);
    await page.getByRole("button", { name: "Back" }).click();
    await expect.poll(() => sent(browser, "collapse-drop-window")).toEqual([[]]);
  });
});

describe("long names", () => {
  it("end the header's folder name with an ellipsis", async () => {
    const long = "Photos from the long summer holiday by the sea";
    const { page } = await openChrome(browser, { expanded: true, fill: (s) => ((s.activeFolder = long), s.add(long, "a.png")) });
    const name = page.locator(".header__title-name");
    await expect.poll(() => name.textContent()).toBe(long);
    const cut = await name.evaluate((el) => [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth]);
    expect(cut).toEqual(["ellipsis", true]);
    await browser.screenshot("chrome-header-long-name-light");
  });
});

describe("top strip", () => {
  it("shows the active folder's colour and follows its changes only", async () => {
    const { page } = await openChrome(browser, {
      fill: (s) => {
        s.addMany("Tovik", 1);
        browser.native.handlers.set("get-holder-color", (name) => (name === "Tovik" ? "#fa483d" : ""));
      },
    });
    const bar = () => page.locator(".holder__bar").evaluate((b) => getComputedStyle(b).backgroundColor);
    await expect.poll(bar).toBe("rgb(250, 72, 61)");
    await browser.emit("holder-color-changed", "Other", "#5ed989");
    await browser.emit("holder-color-changed", "Tovik", "#0fa3ff");
    await expect.poll(bar).toBe("rgb(15, 163, 255)");
    await browser.emit("holder-color-changed", "Tovik", "");
    await expect.poll(bar).toBe("rgba(15, 15, 15, 0.1)");
  });

  it("never reads a colour as style sheet text", async () => {
    const { page } = await openChrome(browser, { fill: (s) => s.addMany("Tovik", 1) });
    const url = `${browser.server().url}/injected.png`;
    await browser.emit("holder-color-changed", "Tovik", `red; background-image: url(${url})`);
    await browser.emit("holder-color-changed", "Tovik", `red}</style><style>.holder{background:url(${url})}`);
    const look = await page.locator(".holder__bar").evaluate((b) => ({
      colour: getComputedStyle(b).backgroundColor,
      image: getComputedStyle(b).backgroundImage,
      holder: getComputedStyle(b.parentElement!).backgroundImage,
    }));
    expect(look).toEqual({ colour: "rgba(15, 15, 15, 0.1)", image: "none", holder: "none" });
    expect(browser.requested().filter((u) => u.includes("injected"))).toEqual([]);
  });
});
