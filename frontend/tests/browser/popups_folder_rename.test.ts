// The folder-rename popup: live colours, the custom picker's one request at a time, rename and cancel.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { acceptSends, answerPageStart, argsOf } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;
let stored: Record<string, string>;

beforeEach(async () => {
  page = browser.page();
  stored = { Invoices: "var(--accent-red)", Sketches: "#3366cc" };
  answerPageStart(native);
  acceptSends(native, "folder-rename-color-picker-active", "close-folder-rename");
  native.handlers.set("get-holder-color", (name) => stored[name as string] ?? "");
  native.handlers.set("set-holder-color", (name, color) => {
    stored[name as string] = color as string;
    return null;
  });
  await page.setViewportSize({ width: 240, height: 420 });
  await browser.open("folder_rename");
});

const colourCalls = () => argsOf(native, "set-holder-color");
const closed = () => argsOf(native, "close-folder-rename").length;
const field = () => page.getByRole("textbox", { name: "Folder name" });

async function openFor(folder: string) {
  await browser.emit("folder-rename-data", folder);
  await expect.poll(() => argsOf(native, "get-holder-color")).toContainEqual([folder]);
  await expect.poll(() => field().inputValue()).toBe(folder);
}

describe("folder colours", () => {
  it("a stored custom colour opens the picker with the custom swatch checked", async () => {
    await openFor("Sketches");
    await expect.poll(() => page.locator(".folder-rename__picker").count()).toBe(1);
    expect(await page.getByRole("radio", { name: "Custom color" }).getAttribute("aria-checked")).toBe("true");
    expect(argsOf(native, "folder-rename-color-picker-active")).toEqual([[false], [true]]);
    expect(await page.locator(".folder-rename__picker input").first().inputValue()).toBe("3366CC");
  });

  it("dragging in the picker keeps one request in flight and stores the last colour shown", async () => {
    const answers: (() => void)[] = [];
    native.handlers.set("set-holder-color", (name, color) => {
      stored[name as string] = color as string;
      return new Promise<null>((resolve) => answers.push(() => resolve(null)));
    });
    await openFor("Invoices");
    await page.getByRole("radio", { name: "Custom color" }).click();
    await expect.poll(colourCalls).toEqual([["Invoices", "#808080"]]);
    const area = (await page.locator(".w-color-saturation").boundingBox())!;
    await page.mouse.move(area.x + 10, area.y + 10);
    await page.mouse.down();
    for (let i = 1; i <= 20; i++) await page.mouse.move(area.x + 10 + i * 8, area.y + 10 + i * 5);
    await page.mouse.up();
    const shown = `#${(await page.locator(".folder-rename__picker input").first().inputValue()).toLowerCase()}`;
    // Still only the first request, which has not answered yet.
    expect(colourCalls()).toHaveLength(1);
    answers.shift()!();
    await expect.poll(() => colourCalls().length).toBe(2);
    expect(colourCalls()[1]).toEqual(["Invoices", shown]);
    answers.shift()!();
    await page.waitForTimeout(0);
    expect(colourCalls()).toHaveLength(2);
    expect(stored.Invoices).toBe(shown);
  });

  it("Cancel after trying three colours puts the first back with one request; without a change it sends none", async () => {
    await openFor("Invoices");
    for (const name of ["Blue", "Green", "Pink"]) await page.getByRole("radio", { name }).click();
    await expect.poll(() => stored.Invoices).toBe("var(--accent-pink)");
    const before = colourCalls().length;
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(closed).toBe(1);
    await expect.poll(() => colourCalls().slice(before)).toEqual([["Invoices", "var(--accent-red)"]]);
    await openFor("Invoices");
    await field().press("Escape");
    await expect.poll(closed).toBe(2);
    expect(colourCalls().length).toBe(before + 1);
  });
});

describe("renaming", () => {
  it("Enter renames, then sets the colour under the name the shelf chose", async () => {
    native.handlers.set("rename-folder", () => "Done (1)");
    await openFor("Invoices");
    await page.getByRole("radio", { name: "Yellow" }).click();
    await field().fill("  Done  ");
    await field().press("Enter");
    await expect.poll(closed).toBe(1);
    expect(argsOf(native, "rename-folder")).toEqual([["Invoices", "Done"]]);
    expect(colourCalls()).toEqual([
      ["Invoices", "var(--accent-yellow)"],
      ["Done (1)", "var(--accent-yellow)"],
    ]);
  });

  it("a refused or failed rename keeps the popup open; its own name or blanks only close it", async () => {
    native.handlers.set("rename-folder", () => null);
    await openFor("Invoices");
    await field().fill("Taken");
    await page.getByRole("button", { name: "Apply" }).click();
    await expect.poll(() => field().getAttribute("aria-invalid")).toBe("true");
    // The sign is the field's red ring, seen with the text in it and the focus on it.
    await field().focus();
    expect(await field().evaluate((el) => getComputedStyle(el).boxShadow)).toContain("rgb(228, 73, 73)");
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`popup-folder_rename-refused-${theme}`);
    }
    native.handlers.set("rename-folder", () => {
      throw new Error("storage: invalid name");
    });
    await page.getByRole("button", { name: "Apply" }).click();
    await expect.poll(() => argsOf(native, "rename-folder").length).toBe(2);
    expect(closed()).toBe(0);
    for (const text of ["Invoices", "   "]) {
      await field().fill(text);
      await field().press("Enter");
    }
    await expect.poll(closed).toBe(2);
    expect(argsOf(native, "rename-folder").length).toBe(2);
  });
});
