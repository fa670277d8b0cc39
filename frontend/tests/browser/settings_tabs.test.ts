// The settings page's tabs against a fake settings store: what each reads and writes, keyboard
// operation, and a picture of every tab.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { argsOf, fakeSettings, type StoredSettings } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;
let settings: StoredSettings;

beforeEach(async () => {
  page = browser.page();
  settings = fakeSettings(native, { "game-detector-enabled": true, "game-detector-blocklist": ["steam", "obs64"] });
  await page.setViewportSize({ width: 800, height: 560 });
});

const tab = (name: string) => page.getByRole("tab", { name });
// The path as the user reads it, without the marks that keep its order.
const pathShown = async () => (await page.locator(".settings-path__text").textContent())?.replaceAll("\u200e", "");
const switchFor = (name: string) => page.getByRole("switch", { name });

async function openSettings() {
  await browser.open("settings");
  await expect.poll(() => pathShown()).toBe("/home/ada/.local/share/Tovik");
}

describe("settings tabs", () => {
  it("every tab, dark and light, with no accessibility findings", async () => {
    native.handlers.set("get-cloud-statuses", () => [
      { provider: "drive", state: "connected" },
      { provider: "onedrive", state: "error", error: "clouds: token expired" },
      { provider: "dropbox", state: "disconnected" },
    ]);
    await openSettings();
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await tab("General").click();
      await expect.poll(() => pathShown()).toBe("/home/ada/.local/share/Tovik");
      await browser.screenshot(`settings-general-${theme}`);
      await page.getByRole("button", { name: /^Accent color/ }).click();
      await browser.screenshot(`settings-general-accent-list-${theme}`);
      await page.keyboard.press("Escape");
      await tab("Preferences").click();
      await expect.poll(() => page.locator(".blocklist__name").allTextContents()).toEqual(["steam", "obs64"]);
      await browser.screenshot(`settings-preferences-${theme}`);
      await tab("Clouds").click();
      await expect.poll(() => page.getByRole("button", { name: "Sync" }).count()).toBe(1);
      await browser.screenshot(`settings-clouds-${theme}`);
      expect(await browser.axeViolations()).toEqual([]);
    }
  });

  it("a panel with more below fades its lower edge until it is scrolled to the end", async () => {
    await openSettings();
    await tab("Preferences").click();
    await expect.poll(() => page.locator(".blocklist__name").count()).toBe(2);
    const panel = page.locator(".settings__panel");
    const scrolls = await panel.evaluate((el) => el.scrollHeight > el.clientHeight);
    expect(scrolls).toBe(true);
    await expect.poll(() => panel.getAttribute("data-more-below")).toBe("");
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`settings-preferences-more-below-${theme}`);
    }
    await panel.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => panel.getAttribute("data-more-below")).toBeNull();
  });

  it("tabs form a tab list worked by the arrow keys; switches and lists answer the keyboard", async () => {
    await openSettings();
    await tab("General").focus();
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => tab("Preferences").getAttribute("aria-selected")).toBe("true");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Preferences");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await expect.poll(() => tab("General").getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("End");
    await expect.poll(() => tab("Clouds").getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("Home");
    await expect.poll(() => page.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(
      await tab("General").getAttribute("id"),
    );

    await switchFor("Launch on startup").focus();
    expect(await page.evaluate(() => getComputedStyle(document.querySelector(".toggle__track")!).outlineStyle)).toBe("solid");
    await page.keyboard.press("Space");
    await expect.poll(() => argsOf(native, "set-launch-on-startup")).toEqual([[true]]);
    expect(await switchFor("Launch on startup").isChecked()).toBe(true);

    const theme = page.getByRole("button", { name: /^Theme/ });
    await theme.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("option", { name: "Dark" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => argsOf(native, "set-theme")).toEqual([["dark"]]);
    expect(await page.getByRole("listbox").count()).toBe(0);
    expect(await theme.textContent()).toBe("Dark");
  });

  it("General: accent applies to this page once set; a press outside closes a list", async () => {
    native.handlers.set("get-system-accent-color", () => "#aa22cc");
    await openSettings();
    await page.getByRole("button", { name: /^Accent color/ }).click();
    await page.getByRole("option", { name: "System" }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue("--accent-color"))).toBe("#aa22cc");
    expect(settings["accent-color"]).toBe("system");
    await page.getByRole("button", { name: /^Theme/ }).click();
    expect(await page.getByRole("listbox").count()).toBe(1);
    await page.mouse.click(400, 100);
    expect(await page.getByRole("listbox").count()).toBe(0);
  });

  it("General: Save location stays disabled while the files move, and a cancelled picker changes nothing", async () => {
    let finishMove: (ok: boolean) => void = () => {};
    native.handlers.set("choose-storage-path", () => "/mnt/data/Shelf");
    native.handlers.set("set-storage-path", () => new Promise<boolean>((resolve) => (finishMove = resolve)));
    await openSettings();
    const location = page.getByRole("button", { name: "Save location" });
    await location.click();
    await expect.poll(() => argsOf(native, "set-storage-path")).toEqual([["/mnt/data/Shelf"]]);
    expect(await location.isDisabled()).toBe(true);
    finishMove(true);
    await expect.poll(() => location.isDisabled()).toBe(false);
    expect(await pathShown()).toBe("/mnt/data/Shelf");

    for (const cancelled of [null, ""]) native.handlers.set("choose-storage-path", () => cancelled);
    await location.click();
    native.handlers.set("choose-storage-path", () => "");
    await location.click();
    await expect.poll(() => argsOf(native, "choose-storage-path").length).toBe(3);
    expect(argsOf(native, "set-storage-path").length).toBe(1);

    native.handlers.set("choose-storage-path", () => "/inside/storage");
    native.handlers.set("set-storage-path", () => false);
    await location.click();
    await expect.poll(() => argsOf(native, "set-storage-path").length).toBe(2);
    await expect.poll(() => location.isDisabled()).toBe(false);
    expect(await pathShown()).toBe("/mnt/data/Shelf");
  });

  it("hides the rows the platform cannot offer", async () => {
    native.handlers.set("get-platform-capabilities", () => ({ globalInput: false, fileProperties: true, customStorageLocation: false }));
    await browser.open("settings");
    await expect.poll(() => page.getByRole("switch", { name: "Launch on startup" }).count()).toBe(1);
    await expect.poll(() => page.getByText("Save location").count()).toBe(0);
    await tab("Preferences").click();
    await expect.poll(() => page.getByText("App behavior after adding file").count()).toBe(1);
    await expect.poll(() => page.getByText("Modifier key open").count()).toBe(0);
    expect(await page.getByText("Shake gesture sensitivity").count()).toBe(0);
  });

  it("Preferences: the blocklist adds new names only, removes one, and a cancelled picker is a cancel", async () => {
    await openSettings();
    await tab("Preferences").click();
    await expect.poll(() => page.locator(".blocklist__name").count()).toBe(2);
    for (const answer of [null, "", "steam", "game"]) {
      native.handlers.set("pick-exe-for-blocklist", () => answer);
      await page.getByRole("button", { name: "Add", exact: true }).click();
    }
    await expect.poll(() => page.locator(".blocklist__name").allTextContents()).toEqual(["steam", "obs64", "game"]);
    expect(argsOf(native, "set-game-detector-blocklist")).toEqual([[["steam", "obs64", "game"]]]);
    await page.getByRole("button", { name: "Remove obs64" }).click();
    await expect.poll(() => argsOf(native, "set-game-detector-blocklist").at(-1)).toEqual([["steam", "game"]]);
    await switchFor("Hide during fullscreen windows").click();
    await expect.poll(() => page.getByText("Borderless blocklist").count()).toBe(0);
    expect(argsOf(native, "set-game-detector-enabled")).toEqual([[false]]);
  });

  it("Preferences: quick-action buttons open the picker under them and show its choice once it closes", async () => {
    await openSettings();
    await tab("Preferences").click();
    const right = page.getByRole("button", { name: /^Right quick action/ });
    await expect.poll(() => right.getAttribute("aria-label")).toBe("Right quick action: Clear Folder");
    await right.click();
    const box = (await right.boundingBox())!;
    expect(argsOf(native, "open-quick-actions")).toEqual([["right", { x: Math.round(box.x), y: Math.round(box.y + box.height + 8) }]]);
    settings["quick-action-right"] = "copy-to";
    await browser.emit("quick-actions-closed");
    await expect.poll(() => right.getAttribute("aria-label")).toBe("Right quick action: Copy to");
  });
});
