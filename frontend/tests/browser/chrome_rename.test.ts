// The batch rename screen in Chromium against the fake shelf.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openChrome, sent } from "./chrome_support.ts";
import type { FakeShelf } from "./fake_shelf.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;

async function openRename(names: string[]) {
  let records: unknown[] = [];
  const opened = await openChrome(browser, {
    fill: (s: FakeShelf) => {
      records = names.map((n) => s.add("Trip", n));
      s.activeFolder = "Trip";
    },
  });
  await browser.emit("multi-file-rename-selected", records);
  await opened.page.locator(".rename-screen").waitFor();
  return { ...opened, records };
}

const preview = (page: Page) => page.locator(".rename-screen__preview li").allTextContents();

describe("batch rename", () => {
  it("previews the pattern, numbers from the start field and renames in one request", async () => {
    const { page } = await openRename(["a.jpg", "b.jpg", "c.png"]);
    expect(sent(browser, "set-rename-mode")).toEqual([[true]]);
    expect(await page.locator(".rename-screen__title").textContent()).toBe("Rename\u00a03\u00a0filesTrip");
    expect(await preview(page)).toEqual(["a.jpg", "b.jpg", "c.png"]);
    expect(await page.getByText("Start sequence from").count()).toBe(0);

    await page.getByLabel("Pattern").fill("photo-$nn");
    expect(await preview(page)).toEqual(["photo-01.jpg", "photo-02.jpg", "photo-03.png"]);
    const startField = page.getByLabel("Start sequence from");
    await startField.fill("1a2");
    expect(await startField.inputValue()).toBe("12");
    expect(await preview(page)).toEqual(["photo-12.jpg", "photo-13.jpg", "photo-14.png"]);
    await startField.fill("0");
    expect(await preview(page)).toEqual(["photo-12.jpg", "photo-13.jpg", "photo-14.png"]);
    await startField.fill("");
    await page.getByLabel("Pattern").fill("photo-$NN");
    expect(await preview(page)).toEqual(["photo-14.jpg", "photo-13.jpg", "photo-12.png"]);

    await page.getByRole("button", { name: "Rename", exact: true }).click();
    const renames = () =>
      sent(browser, "rename-files").map(([items]) =>
        (items as { file: { name: string; folder: string }; newName: string }[]).map((i) => [i.file.folder, i.file.name, i.newName]),
      );
    await expect.poll(renames).toEqual([
      [
        ["Trip", "a.jpg", "photo-14.jpg"],
        ["Trip", "b.jpg", "photo-13.jpg"],
        ["Trip", "c.png", "photo-12.png"],
      ],
    ]);
    expect(sent(browser, "set-rename-mode")).toEqual([[true], [false]]);
    await expect.poll(() => page.locator(".rename-screen").count()).toBe(0);
  });

  it("replaces a match and never reads a name's own text as a placeholder", async () => {
    const { page } = await openRename(["IMG_001.jpg", "x$nn.jpg", "holiday.jpg"]);
    await page.getByLabel("Match (optional)").fill("IMG");
    await page.getByLabel("Pattern").fill("Trip");
    expect(await preview(page)).toEqual(["Trip_001.jpg", "x$nn.jpg", "holiday.jpg"]);
    await page.getByLabel("Match (optional)").fill("");
    await page.getByLabel("Pattern").fill("$&");
    expect(await preview(page)).toEqual(["IMG_001.jpg", "x$nn.jpg", "holiday.jpg"]);
  });

  it("shows the first three and the last of seven, shortened", async () => {
    const { page } = await openRename(["a-very-long-holiday-name.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"]);
    expect(await preview(page)).toEqual(["a-very-lon...ame.jpg", "b.jpg", "c.jpg", "...", "g.jpg"]);
  });

  it("inserts placeholders at the caret, over the selection", async () => {
    const { page } = await openRename(["a.jpg"]);
    const pattern = page.getByLabel("Pattern");
    await pattern.fill("ab");
    await pattern.evaluate((p: HTMLInputElement) => p.setSelectionRange(1, 1));
    await page.getByRole("button", { name: "Number ascending" }).click();
    await expect.poll(() => pattern.inputValue()).toBe("a$nnb");
    await expect.poll(() => pattern.evaluate((p: HTMLInputElement) => [p.selectionStart, document.activeElement === p])).toEqual([4, true]);
    await pattern.evaluate((p: HTMLInputElement) => p.setSelectionRange(0, 1));
    await page.getByRole("button", { name: "Number descending" }).click();
    await expect.poll(() => pattern.inputValue()).toBe("$NN$nnb");
    await page.getByRole("button", { name: "Current Name" }).click();
    await expect.poll(() => pattern.inputValue()).toBe("$NN$&$nnb");
  });

  it("goes back without renaming", async () => {
    const { page } = await openRename(["a.jpg"]);
    await page.getByRole("button", { name: "Back" }).click();
    expect(sent(browser, "set-rename-mode")).toEqual([[true], [false]]);
    expect(sent(browser, "rename-files")).toEqual([]);
    await expect.poll(() => page.locator(".rename-screen").count()).toBe(0);
  });

  it("ignores a confirm while the last rename is still on its way", async () => {
    const ends: (() => void)[] = [];
    const { page, records } = await openRename(["a.jpg", "b.jpg"]);
    native.handlers.set("rename-files", () => new Promise<boolean[]>((resolve) => ends.push(() => resolve([true, true]))));
    await page.getByRole("button", { name: "Rename", exact: true }).click();
    await expect.poll(() => sent(browser, "rename-files").length).toBe(1);
    await browser.emit("multi-file-rename-selected", records);
    await page.getByRole("button", { name: "Rename", exact: true }).click();
    expect(sent(browser, "rename-files").length).toBe(1);
    ends.shift()!();
    await browser.emit("multi-file-rename-selected", records);
    await page.getByRole("button", { name: "Rename", exact: true }).click();
    await expect.poll(() => sent(browser, "rename-files").length).toBe(2);
    ends.shift()!();
  });
});
