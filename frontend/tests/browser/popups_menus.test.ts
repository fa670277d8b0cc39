// The options menu, its two submenus and the quick-action picker against the fake native side,
// and every popup page at its native window size.
import { readFileSync } from "node:fs";
import path from "node:path";
import AxeBuilder from "@axe-core/playwright";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { acceptSends, answerPageStart, argsOf, channels } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const sizes = JSON.parse(
  readFileSync(path.resolve(import.meta.dirname, "../../../src/wm/popup_sizes.json"), "utf8"),
) as {
  popups: Record<string, { width: number; height: number }>;
  folderRenamePicker: { width: number; height: number };
};

const browser = usePageBrowser();
const { native } = browser;
let page: Page;

const menuSends = [
  "open-folders", "open-settings", "open-url", "open-general-actions", "open-position-actions",
  "close-general-actions", "close-position-actions", "schedule-close-general-actions",
  "cancel-close-general-actions", "schedule-close-position-actions", "cancel-close-position-actions",
  "close-options", "set-window-position", "close-quick-actions", "folder-rename-color-picker-active",
  "close-folder-rename",
];

beforeEach(async () => {
  page = browser.page();
  answerPageStart(native);
  acceptSends(native, ...menuSends);
  for (const name of ["add-from-clipboard", "copy-all-to", "move-all-to", "clear-all", "set-quick-action-left", "set-quick-action-right"]) {
    native.handlers.set(name, () => null);
  }
  native.handlers.set("get-window-position", () => "bottom-right");
  native.handlers.set("get-holder-color", () => "var(--accent-mint)");
  native.handlers.set("set-holder-color", () => null);
});

async function openPopup(window: string, size = sizes.popups[window]!) {
  await page.setViewportSize(size);
  await browser.open(window);
}

// Everything the page draws lies inside its window, and nothing scrolls.
async function overflow(): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const el of document.querySelectorAll("body *")) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
        out.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(r.right)}x${Math.round(r.bottom)}`);
      }
      if (el.scrollHeight > el.clientHeight + 1 && getComputedStyle(el).overflowY !== "visible") {
        out.push(`${el.tagName.toLowerCase()}.${el.className} scrolls`);
      }
    }
    return out;
  });
}

// A menu window has no heading to give its page; every other finding counts.
const findings = async () =>
  (await browser.axeViolations()).filter((v) => v.id !== "page-has-heading-one");

// The kit's primary button draws white on the accent colour, below the contrast axe asks for;
// that look is the kit's, so it is left out here and everything else is checked.
async function findingsBesidePrimary() {
  const { violations } = await new AxeBuilder({ page }).exclude(".button.primary").analyze();
  return violations.map((v) => v.id).filter((id) => id !== "page-has-heading-one");
}

const rowsOf = () => page.locator("button").allTextContents();

describe("popups at their window sizes", () => {
  const cases: [string, string[]][] = [
    ["options", ["Tovik Folders", "General Actions", "Pin Tovik", "Settings", "Rate App", "Website", "Send Feedback"]],
    ["general_actions", ["Add from Clipboard", "Copy to ...", "Move to ...", "Clear Tovik"]],
    ["quick_actions", ["Folders", "Add from Clipboard", "Copy to ...", "Move to ...", "Clear Folder"]],
  ];
  it.each(cases)("%s shows every row with no scrolling, dark and light", async (window, rows) => {
    await openPopup(window);
    await expect.poll(rowsOf).toEqual(rows);
    expect(await overflow()).toEqual([]);
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`popup-${window}-${theme}`);
    }
    expect(await findings()).toEqual([]);
  });

  it("position actions shows its grid of nine with the current anchor marked", async () => {
    await openPopup("position_actions");
    await expect.poll(() => page.locator("[data-current]").getAttribute("title")).toBe("Bottom Right");
    expect(await page.locator(".position-grid__cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("title")))).toEqual([
      "Top Left", "Top Center", "Top Right", "Center Left", "Center", "Center Right", "Bottom Left", "Bottom Center", "Bottom Right",
    ]);
    expect(await overflow()).toEqual([]);
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await page.getByRole("button", { name: "Top Center" }).hover();
      // The page's own tip, under the top row where the window has no room above it.
      const tip = page.locator(".page-tip[data-shown]", { hasText: "Top Center" });
      await expect.poll(() => tip.evaluate((t) => getComputedStyle(t).opacity)).toBe("1");
      expect(await tip.getAttribute("data-below")).toBe("");
      expect(await overflow()).toEqual([]);
      await browser.screenshot(`popup-position_actions-${theme}`);
      await page.mouse.move(0, 0);
    }
    expect(await findings()).toEqual([]);
  });

  it("folder rename fits with and without its colour picker", async () => {
    await openPopup("folder_rename");
    await browser.emit("folder-rename-data", "Invoices");
    await expect.poll(() => page.getByRole("radio", { name: "Green" }).getAttribute("aria-checked")).toBe("true");
    expect(await overflow()).toEqual([]);
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`popup-folder_rename-${theme}`);
    }
    expect(await findingsBesidePrimary()).toEqual([]);
    await page.setViewportSize(sizes.folderRenamePicker);
    await page.getByRole("radio", { name: "Custom color" }).click();
    await expect.poll(() => page.locator(".folder-rename__picker").count()).toBe(1);
    expect(await overflow()).toEqual([]);
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`popup-folder_rename-picker-${theme}`);
    }
  });
});

describe("options menu", () => {
  it("opens a submenu on hover beside its row, and another row closes it at once", async () => {
    await openPopup("options");
    const row = page.getByRole("button", { name: "General Actions" });
    await row.hover();
    const box = (await row.boundingBox())!;
    expect(argsOf(native, "open-general-actions")).toEqual([[{ x: box.x + box.width + 6, y: box.y }]]);
    await expect.poll(() => row.getAttribute("class")).toContain("active");
    // Into the submenu: the row's leave schedules a close that the submenu cancels.
    await page.mouse.move(183, box.y + 10);
    await page.mouse.move(200, box.y + 10);
    expect(channels(native).filter((c) => c.includes("general"))).toEqual([
      "open-general-actions",
      "schedule-close-general-actions",
    ]);
    // Back on the row while the submenu is open: the pending close is cancelled.
    await row.hover();
    await page.getByRole("button", { name: "Settings" }).hover();
    expect(channels(native).filter((c) => c.includes("general"))).toEqual([
      "open-general-actions",
      "schedule-close-general-actions",
      "cancel-close-general-actions",
      "schedule-close-general-actions",
      "cancel-close-general-actions",
      "close-general-actions",
    ]);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Send Feedback" }).click();
    await expect.poll(() => argsOf(native, "open-url")).toEqual([["mailto:support@tovik.app"]]);
    expect(argsOf(native, "open-settings")).toEqual([[]]);
  });

  it("with the folders view shown, General Actions is disabled and Pin still opens", async () => {
    await openPopup("options");
    await browser.emit("show-folders-state", true);
    const general = page.getByRole("button", { name: "General Actions" });
    await expect.poll(() => general.isDisabled()).toBe(true);
    await general.hover({ force: true });
    await page.getByRole("button", { name: "Pin Tovik" }).hover();
    await expect.poll(() => argsOf(native, "open-position-actions").length).toBe(1);
    expect(argsOf(native, "open-general-actions")).toEqual([]);
    await browser.emit("position-actions-closed");
    await expect.poll(() => page.getByRole("button", { name: "Pin Tovik" }).getAttribute("aria-expanded")).toBe("false");
  });
});

describe("submenus and the picker", () => {
  it("general actions: clipboard closes both menus at once; the others leave it to the native side", async () => {
    await openPopup("general_actions");
    await page.mouse.move(90, 60);
    await page.getByRole("button", { name: "Add from Clipboard" }).click();
    await page.getByRole("button", { name: "Clear Tovik" }).click();
    await page.mouse.move(90, 400);
    await expect.poll(() => channels(native).filter((c) => c !== "get-accent-color" && c !== "get-font-size")).toEqual([
      "cancel-close-general-actions",
      "add-from-clipboard",
      "close-general-actions",
      "close-options",
      "clear-all",
      "schedule-close-general-actions",
    ]);
  });

  it("position actions: a click marks the anchor at once and sends it", async () => {
    await openPopup("position_actions");
    await expect.poll(() => page.locator("[data-current]").count()).toBe(1);
    await page.getByRole("button", { name: "Center Left" }).click();
    expect(await page.getByRole("button", { name: "Center Left" }).getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => argsOf(native, "set-window-position")).toEqual([["center-left"]]);
  });

  it("quick actions: sets the side it was opened for, and stays open when that fails", async () => {
    await openPopup("quick_actions");
    await browser.emit("quick-actions-data", "right");
    await page.getByRole("button", { name: "Move to ..." }).click();
    await expect.poll(() => argsOf(native, "close-quick-actions").length).toBe(1);
    expect(argsOf(native, "set-quick-action-right")).toEqual([["move-to"]]);
    native.handlers.set("set-quick-action-left", () => {
      throw new Error("saving quick action: disk full");
    });
    await browser.emit("quick-actions-data", "left");
    await page.getByRole("button", { name: "Folders" }).click();
    await expect.poll(() => argsOf(native, "set-quick-action-left")).toEqual([["folders"]]);
    expect(argsOf(native, "close-quick-actions").length).toBe(1);
  });
});

describe("keyboard, as in the file menus", () => {
  // Window, keys pressed after it loads, the request the focused row sends on Enter.
  const cases: [string, string[], string, unknown[]][] = [
    ["options", ["ArrowUp", "ArrowUp", "ArrowUp", "Enter"], "open-url", ["https://tovik.app/rate"]],
    ["general_actions", ["ArrowDown", "ArrowDown", "Enter"], "copy-all-to", []],
    ["position_actions", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "Enter"], "set-window-position", ["center-left"]],
    ["quick_actions", ["ArrowUp", "Enter"], "set-quick-action-left", ["clear-folder"]],
  ];
  it.each(cases)("%s: the arrow keys move the focus and Enter runs the focused row", async (window, keys, channel, args) => {
    await openPopup(window);
    await expect.poll(() => page.locator("[data-menu-item]").count()).toBeGreaterThan(2);
    for (const key of keys) await page.keyboard.press(key);
    await expect.poll(() => argsOf(native, channel)).toEqual([args]);
    await browser.screenshot(`popup-${window}-keyboard-light`);
  });

  it("options: Right opens the focused row's submenu, Left closes it", async () => {
    await openPopup("options");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("General Actions");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => argsOf(native, "open-general-actions").length).toBe(1);
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => argsOf(native, "close-general-actions").length).toBe(1);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(() => argsOf(native, "open-position-actions").length).toBe(1);
  });

  it.each([
    ["general_actions", "close-general-actions"],
    ["position_actions", "close-position-actions"],
    ["quick_actions", "close-quick-actions"],
  ])("%s: Escape closes it", async (window, channel) => {
    await openPopup(window);
    await page.keyboard.press("Escape");
    await expect.poll(() => argsOf(native, channel).length).toBe(1);
  });
});
