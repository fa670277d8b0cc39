// The settings page's hotkey recorder with real keys, the update row on the page clock, and the
// Clouds tab's sign-ins and syncs.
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
  settings = fakeSettings(native, { "modifier-key": "alt+d" });
  await page.setViewportSize({ width: 800, height: 560 });
});

const recorder = () => page.getByRole("button", { name: "Modifier key open" });

async function openPreferences() {
  await browser.open("settings");
  await page.getByRole("tab", { name: "Preferences" }).click();
  await expect.poll(() => recorder().textContent()).toBe("ALT + D");
}

describe("hotkey recorder", () => {
  it("Ctrl+K then Enter stores ctrl+k", async () => {
    await openPreferences();
    await recorder().click();
    expect(await recorder().textContent()).toBe("Recording...");
    await page.keyboard.down("Control");
    expect(await recorder().textContent()).toBe("CTRL");
    await page.keyboard.press("k");
    await page.keyboard.up("Control");
    expect(await recorder().textContent()).toBe("CTRL + K");
    await page.keyboard.press("Enter");
    await expect.poll(() => settings["modifier-key"]).toBe("ctrl+k");
    expect(await recorder().textContent()).toBe("CTRL + K");
  });

  it("Ctrl+Space records a blank; Shift alone committed by a click elsewhere stores shift", async () => {
    await openPreferences();
    await recorder().click();
    await page.keyboard.press("Control+Space");
    await page.keyboard.press("Enter");
    await expect.poll(() => settings["modifier-key"]).toBe("ctrl+ ");
    await recorder().click();
    await page.keyboard.press("Shift");
    await page.mouse.click(400, 60);
    await expect.poll(() => settings["modifier-key"]).toBe("shift");
    expect(await recorder().textContent()).toBe("SHIFT");
  });

  it("Super counts as meta, also where the browser reports Super+K as a plain k", async () => {
    await openPreferences();
    await recorder().click();
    await page.keyboard.press("Meta+K");
    await page.keyboard.press("Enter");
    await expect.poll(() => settings["modifier-key"]).toBe("meta+k");
    // WebKitGTK under X11: the Super key goes down as "Meta", then K comes with metaKey false.
    await recorder().click();
    await page.evaluate(() => {
      const key = (type: string, key: string, code: string) =>
        window.dispatchEvent(new KeyboardEvent(type, { key, code, bubbles: true, cancelable: true }));
      key("keydown", "Meta", "MetaLeft");
      key("keydown", "k", "KeyK");
      key("keyup", "k", "KeyK");
      key("keyup", "Meta", "MetaLeft");
    });
    expect(await recorder().textContent()).toBe("META + K");
    await page.keyboard.press("Enter");
    await expect.poll(() => argsOf(native, "set-modifier-key")).toEqual([["meta+k"], ["meta+k"]]);
    // Once Super is up, K alone is K.
    await recorder().click();
    await page.evaluate(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK" })));
    expect(await recorder().textContent()).toBe("K");
    await page.keyboard.press("Escape");
  });

  it("Escape or an empty commit keeps the old hotkey; switched off, the button is disabled", async () => {
    await openPreferences();
    await recorder().click();
    await page.keyboard.press("Control+J");
    await page.keyboard.press("Escape");
    await recorder().click();
    await page.mouse.click(400, 60);
    expect(await recorder().textContent()).toBe("ALT + D");
    expect(argsOf(native, "set-modifier-key")).toEqual([]);
    await page.getByRole("switch", { name: "Modifier key open" }).click();
    await expect.poll(() => recorder().isDisabled()).toBe(true);
    expect(settings["modifier-key-enabled"]).toBe(false);
  });
});

describe("clouds tab", () => {
  const row = (provider: string) => page.locator(`[data-provider="${provider}"]`);

  async function openClouds() {
    await browser.open("settings");
    await page.getByRole("tab", { name: "Clouds" }).click();
  }

  it("one sign-in at a time, its progress shown, and a cancel that holds", async () => {
    let finish: (status: unknown) => void = () => {};
    native.handlers.set("connect-cloud", () => new Promise((resolve) => (finish = resolve)));
    await openClouds();
    await expect.poll(() => row("drive").getByRole("button").textContent()).toBe("Connect Google Drive");
    await row("dropbox").getByRole("button", { name: "Connect Dropbox" }).click();
    await expect.poll(() => row("drive").getByRole("button").isDisabled()).toBe(true);
    await browser.emit("cloud-auth-progress", { provider: "dropbox", stage: "waiting" });
    await expect.poll(() => row("dropbox").locator(".cloud-row__progress").textContent()).toBe("Waiting for authorization...");
    await browser.screenshot("settings-clouds-connecting-light");
    await row("dropbox").getByRole("button", { name: "Cancel" }).click();
    expect(argsOf(native, "cancel-cloud-connect")).toEqual([["dropbox"]]);
    expect(await row("dropbox").getByRole("button").textContent()).toBe("Connect Dropbox");
    finish({ provider: "dropbox", state: "connected" });

    await row("drive").getByRole("button").click();
    await expect.poll(() => argsOf(native, "connect-cloud")).toEqual([["dropbox"], ["drive"]]);
    finish({ provider: "drive", state: "connected", connectedAt: 1 });
    await expect.poll(() => row("drive").getByRole("button", { name: "Sync" }).count()).toBe(1);
    // The cancelled sign-in answered before this one: the cancel still holds.
    expect(await row("dropbox").getByRole("button").textContent()).toBe("Connect Dropbox");
  });

  it("a provider this build can't reach says so and offers no button", async () => {
    native.handlers.set("get-cloud-statuses", () => [
      { provider: "drive", state: "disconnected" },
      { provider: "onedrive", state: "unavailable" },
      { provider: "dropbox", state: "unavailable" },
    ]);
    await openClouds();
    for (const id of ["onedrive", "dropbox"]) {
      await expect.poll(() => row(id).locator(".settings__unavailable").textContent()).toBe("Not available in this build");
      expect(await row(id).getByRole("button").count()).toBe(0);
    }
    for (const theme of ["light", "dark"] as const) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`settings-clouds-unavailable-${theme}`);
    }
  });

  it("a new Connect clears the error the last sign-in left", async () => {
    let finish: (status: unknown) => void = () => {};
    native.handlers.set("connect-cloud", () => new Promise((resolve) => (finish = resolve)));
    native.handlers.set("disconnect-cloud", (provider) => ({ provider, state: "disconnected" }));
    await openClouds();
    await row("drive").getByRole("button", { name: "Connect Google Drive" }).click();
    await browser.emit("cloud-auth-progress", { provider: "drive", stage: "error", error: "access_denied" });
    finish({ provider: "drive", state: "error", error: "access_denied" });
    await expect.poll(() => row("drive").locator(".cloud-row__error").textContent()).toBe("access_denied");
    await row("drive").getByRole("button", { name: "Connect Google Drive" }).click();
    await expect.poll(() => row("drive").locator(".cloud-row__error").count()).toBe(0);
    finish({ provider: "drive", state: "connected" });
    await row("drive").getByRole("button", { name: "Disconnect Google Drive" }).click();
    await expect.poll(() => row("drive").getByRole("button").textContent()).toBe("Connect Google Drive");
    expect(await row("drive").locator(".cloud-row__error").count()).toBe(0);
  });

  it("sync shows its count, stops at once, and shows a failure under the row", async () => {
    native.handlers.set("get-cloud-statuses", () => [
      { provider: "drive", state: "connected" },
      { provider: "onedrive", state: "connected" },
    ]);
    const syncs: ((v: null) => void)[] = [];
    native.handlers.set("sync-cloud", () => new Promise((resolve) => syncs.push(resolve)));
    native.handlers.set("disconnect-cloud", (provider) => ({ provider, state: "disconnected" }));
    await openClouds();
    await expect.poll(() => row("onedrive").getByRole("button", { name: "Sync" }).count()).toBe(1);
    await row("onedrive").getByRole("button", { name: "Sync" }).click();
    await browser.emit("cloud-auth-progress", { provider: "onedrive", stage: "syncing", current: 3, total: 10 });
    await expect.poll(() => row("onedrive").getByRole("button").first().textContent()).toBe("Syncing 3/10...");
    expect(await row("onedrive").getByRole("button", { name: "Disconnect Microsoft OneDrive" }).isDisabled()).toBe(true);
    await browser.screenshot("settings-clouds-syncing-light");
    await row("onedrive").getByRole("button", { name: "Stop" }).click();
    expect(argsOf(native, "cancel-sync")).toEqual([["onedrive"]]);
    expect(await row("onedrive").getByRole("button").first().textContent()).toBe("Sync");

    await row("drive").getByRole("button", { name: "Sync" }).click();
    await browser.emit("cloud-auth-progress", { provider: "drive", stage: "error" });
    syncs.at(-1)!(null);
    await expect.poll(() => row("drive").locator(".cloud-row__error").textContent()).toBe("Sync failed");
    await row("drive").getByRole("button", { name: "Sync" }).click();
    await expect.poll(() => row("drive").locator(".cloud-row__error").count()).toBe(0);
    await row("onedrive").getByRole("button", { name: "Disconnect Microsoft OneDrive" }).click();
    await expect.poll(() => row("onedrive").getByRole("button").textContent()).toBe("Connect Microsoft OneDrive");
  });
});

// Last: the page clock belongs to the browser context and stays installed for later pages.
describe("update row", () => {
  beforeEach(async () => {
    await page.clock.install({ time: new Date("2026-12-15T12:00:00Z") });
    await page.clock.pauseAt(new Date("2026-12-15T12:00:01Z"));
  });
  const row = () => page.locator(".update-row .list-button");

  it("checks once, shows the download's percent, and clears a final status after 5 s", async () => {
    await browser.open("settings");
    await expect.poll(() => row().textContent()).toBe("Check for updates");
    await row().click();
    await row().click({ force: true });
    expect(argsOf(native, "check-for-updates")).toEqual([[]]);
    await expect.poll(() => row().textContent()).toBe("Checking...");
    await browser.emit("update-status", "update-available");
    await expect.poll(() => row().textContent()).toBe("Updating...");
    expect(await page.locator(".update-row__bar--endless").count()).toBe(1);
    await browser.emit("update-progress", { percent: 42, transferred: 42, total: 100, bytesPerSecond: 10 });
    await expect.poll(() => row().textContent()).toBe("42% Updating...");
    await browser.screenshot("settings-update-progress-light");
    await browser.emit("update-status", "error");
    await expect.poll(() => row().textContent()).toBe("Check failed");
    await page.clock.runFor(4999);
    expect(await row().textContent()).toBe("Check failed");
    await page.clock.runFor(1);
    await expect.poll(() => row().textContent()).toBe("Check for updates");
  });

  it("a check that never reports back clears after 35 s", async () => {
    await browser.open("settings");
    await row().click();
    await page.clock.runFor(34999);
    expect(await row().textContent()).toBe("Checking...");
    await page.clock.runFor(1);
    await expect.poll(() => row().textContent()).toBe("Check for updates");
  });

  it("says so in place of the check when the build has no update source", async () => {
    native.handlers.set("get-platform-capabilities", () => ({
      globalInput: true,
      fileProperties: true,
      customStorageLocation: true,
      updates: false,
    }));
    await browser.open("settings");
    await expect.poll(() => page.locator(".settings__unavailable").textContent()).toBe("Updates aren't available in this build.");
    expect(await page.locator(".update-row").count()).toBe(0);
    for (const theme of ["light", "dark"] as const) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`settings-update-unavailable-${theme}`);
    }
    expect(argsOf(native, "check-for-updates")).toEqual([]);
  });

  it("is absent on the store channel", async () => {
    native.handlers.set("get-distribution-channel", () => "store");
    await browser.open("settings");
    await expect.poll(() => page.locator(".settings__version").textContent()).toBe("v.2.0.1");
    expect(await page.locator(".update-row").count()).toBe(0);
  });
});
