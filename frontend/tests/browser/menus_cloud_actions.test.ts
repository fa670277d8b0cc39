// The cloud-actions sub-menu: one file at a time, the move-on after 10 s on the page's clock,
// cancelling from the busy row, a failure that ends the batch, and the popup's lock.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import sizes from "../../../src/wm/popup_sizes.json" with { type: "json" };
import { LINK_COPIED_MS } from "../../cloud_actions_window/batch.ts";
import { usePageBrowser } from "./harness.ts";
import { actionCalls, file, openMenu } from "./menus_support.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;
beforeEach(() => {
  page = browser.page();
});

// Requests that stay open until the test ends them, in order.
function held(channel: string) {
  const ends: ((fail: boolean) => void)[] = [];
  native.handlers.set(
    channel,
    () =>
      new Promise((resolve, reject) =>
        ends.push((fail) => (fail ? reject(new Error("clouds: quota exceeded")) : resolve("https://share/x"))),
      ),
  );
  return {
    end: (fail = false) => ends.shift()!(fail),
    pending: () => ends.length,
  };
}

const open = async (theme: "light" | "dark" = "light") => {
  await openMenu(browser, "cloud_actions", { ...sizes.popups.cloud_actions, theme, clock: true });
};

const rows = () => page.locator("button").evaluateAll((b) => b.map((x) => `${x.textContent}${(x as HTMLButtonElement).disabled ? " (off)" : ""}`));
const bar = () =>
  page.evaluate(() => {
    const fill = document.querySelector<HTMLElement>(".cloud-actions__bar-fill");
    return fill ? fill.style.width : null;
  });
// The share of the bar's track that its fill covers on the screen, in whole percent.
const drawnShare = () =>
  page.evaluate(() => {
    const fill = document.querySelector<HTMLElement>(".cloud-actions__bar-fill");
    const track = fill?.parentElement;
    if (!fill || !track) return null;
    return Math.round((fill.getBoundingClientRect().width / track.getBoundingClientRect().width) * 100);
  });
const calls = (channel: string) => actionCalls(browser).filter(([c]) => c === channel).map(([, args]) => args);
const locks = () => calls("set-cloud-actions-locked").map(([on]) => on);

describe("cloud actions", () => {
  it("shows nothing before its data, then the provider and the three rows", async () => {
    await open();
    expect(await page.locator("#root").evaluate((r) => r.childElementCount)).toBe(0);
    for (const theme of ["light", "dark"] as const) {
      await open(theme);
      await browser.emit("cloud-actions-data", "drive", [file("a.png")]);
      expect(await page.locator(".context-menu__label").textContent()).toBe("GOOGLE DRIVE");
      expect(await rows()).toEqual(["Upload", "Upload & Copy link", "Remove"]);
      await browser.screenshot(`cloud-actions-idle-${theme}`);
    }
  });

  it("uploads one file with the copy flag, locking the popup while it works", async () => {
    const upload = held("upload-file-to-cloud");
    await open();
    const a = file("a.png");
    await browser.emit("cloud-actions-data", "dropbox", [a]);
    await page.getByRole("menuitem", { name: "Upload & Copy link" }).click();
    await expect.poll(rows).toEqual(["Upload (off)", "Uploading...", "Remove (off)"]);
    expect(await bar()).toBeNull();
    await page.mouse.move(0, 0);
    await browser.screenshot("cloud-actions-uploading-one");
    expect(calls("upload-file-to-cloud")).toEqual([["dropbox", a, true]]);
    expect(locks()).toEqual([true]);
    upload.end();
    await expect.poll(rows).toEqual(["Upload (off)", "Link copied", "Remove (off)"]);
    expect(locks()).toEqual([true, false]);
  });

  it("says the link is copied, then closes the menu", async () => {
    const closes = () => calls("close-cloud-actions").length;
    for (const theme of ["light", "dark"] as const) {
      const upload = held("upload-file-to-cloud");
      await open(theme);
      await browser.emit("cloud-actions-data", "drive", [file("a.png"), file("b.png")]);
      const before = closes();
      await page.getByRole("menuitem", { name: "Upload & Copy link" }).click();
      upload.end();
      await expect.poll(rows).toContain("Uploading 2/2...");
      upload.end();
      await expect.poll(rows).toEqual(["Upload (off)", "Link copied", "Remove (off)"]);
      await page.mouse.move(0, 0);
      await browser.screenshot(`cloud-actions-link-copied-${theme}`);
      await page.clock.runFor(LINK_COPIED_MS - 1);
      expect(closes()).toBe(before);
      await page.clock.runFor(1);
      await expect.poll(closes).toBe(before + 1);
      // The next opening starts from its rows again.
      await browser.emit("cloud-actions-data", "drive", [file("a.png")]);
      expect(await rows()).toEqual(["Upload", "Upload & Copy link", "Remove"]);
    }
  });

  it("closes nothing when no link came back, a plain upload, or new data", async () => {
    for (const [name, answer] of [
      ["Upload & Copy link", null],
      ["Upload", "https://share/x"],
    ] as const) {
      native.handlers.set("upload-file-to-cloud", () => answer);
      await open();
      await browser.emit("cloud-actions-data", "drive", [file("a.png")]);
      const unlocked = locks().length + 2;
      await page.getByRole("menuitem", { name, exact: true }).click();
      await expect.poll(() => locks().length).toBe(unlocked);
      // The unlock is sent as the batch ends; the idle rows come with the render after it.
      await expect.poll(rows).toEqual(["Upload", "Upload & Copy link", "Remove"]);
      await page.clock.runFor(LINK_COPIED_MS);
      expect(calls("close-cloud-actions")).toEqual([]);
    }
    native.handlers.set("upload-file-to-cloud", () => "https://share/x");
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png")]);
    await page.getByRole("menuitem", { name: "Upload & Copy link" }).click();
    await expect.poll(rows).toContain("Link copied");
    await browser.emit("cloud-actions-data", "dropbox", [file("c.png")]);
    await page.clock.runFor(LINK_COPIED_MS);
    expect(await rows()).toEqual(["Upload", "Upload & Copy link", "Remove"]);
    expect(calls("close-cloud-actions")).toEqual([]);
  });

  it("counts three files and fills the bar with the share already handled", async () => {
    const remove = held("remove-file-from-cloud");
    await open();
    const files = [file("a.png"), file("b.png"), file("c.png")];
    await browser.emit("cloud-actions-data", "onedrive", files);
    await page.getByRole("menuitem", { name: "Remove" }).click();
    for (const [n, width] of [
      [1, "0%"],
      [2, "33%"],
      [3, "67%"],
    ] as const) {
      await expect.poll(rows).toEqual(["Upload (off)", "Upload & Copy link (off)", `Removing ${n}/3...`]);
      expect(await bar()).toBe(width);
      if (n === 2) {
        await page.mouse.move(0, 0);
        await browser.screenshot("cloud-actions-removing-two-of-three");
      }
      remove.end();
    }
    await expect.poll(rows).toEqual(["Upload", "Upload & Copy link", "Remove"]);
    expect(calls("remove-file-from-cloud")).toEqual(files.map((f) => ["onedrive", f]));
    expect(await bar()).toBeNull();
  });

  it("moves on after 10 seconds while the slow upload goes on", async () => {
    const upload = held("upload-file-to-cloud");
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png"), file("b.png")]);
    await page.getByRole("menuitem", { name: "Upload", exact: true }).click();
    await expect.poll(rows).toContain("Uploading 1/2...");
    await page.clock.runFor(9_999);
    expect(await rows()).toContain("Uploading 1/2...");
    await page.clock.runFor(1);
    await expect.poll(rows).toContain("Uploading 2/2...");
    expect(await bar()).toBe("50%");
    // The picture once the bar has grown to its width.
    await expect.poll(drawnShare).toBe(50);
    await browser.screenshot("cloud-actions-moved-on");
    expect(upload.pending()).toBe(2);
    upload.end();
    upload.end();
    await expect.poll(rows).toEqual(["Upload", "Upload & Copy link", "Remove"]);
  });

  it("cancels from the busy row: the wait ends at once and the popup unlocks", async () => {
    const upload = held("upload-file-to-cloud");
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png"), file("b.png"), file("c.png")]);
    await page.getByRole("menuitem", { name: "Upload", exact: true }).click();
    // The pointer comes back onto the busy row.
    await page.mouse.move(0, 0);
    await page.getByRole("menuitem", { name: "Uploading 1/3..." }).hover();
    await expect.poll(rows).toEqual(["Cancel", "Upload & Copy link (off)", "Remove (off)"]);
    expect(await page.locator("button[data-cancel]").count()).toBe(1);
    await browser.screenshot("cloud-actions-cancel-hover");
    await page.getByRole("menuitem", { name: "Cancel" }).click();
    await expect.poll(rows).toEqual(["Upload", "Upload & Copy link", "Remove"]);
    expect(locks()).toEqual([true, false]);
    // Only the first file was asked for; its request is still open on the native side.
    expect(calls("upload-file-to-cloud")).toHaveLength(1);
    expect(upload.pending()).toBe(1);
    upload.end();
  });

  it("stops at a rejected upload and leaves the later files alone", async () => {
    const upload = held("upload-file-to-cloud");
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png"), file("b.png"), file("c.png")]);
    await page.getByRole("menuitem", { name: "Upload & Copy link" }).click();
    await expect.poll(rows).toContain("Uploading 1/3...");
    upload.end();
    await expect.poll(rows).toContain("Uploading 2/3...");
    upload.end(true);
    await expect.poll(rows).toEqual(["Upload", "Upload & Copy link", "Remove"]);
    expect(calls("upload-file-to-cloud")).toHaveLength(2);
    expect(locks()).toEqual([true, false]);
  });

  it("forgets a running batch's state when new data arrives", async () => {
    held("upload-file-to-cloud");
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png"), file("b.png")]);
    await page.getByRole("menuitem", { name: "Upload", exact: true }).click();
    await expect.poll(rows).toContain("Uploading 1/2...");
    await browser.emit("cloud-actions-data", "dropbox", [file("c.png")]);
    expect(await page.locator(".context-menu__label").textContent()).toBe("DROPBOX");
    expect(await rows()).toEqual(["Upload", "Upload & Copy link", "Remove"]);
  });

  it("asks to stay open while the pointer is over it", async () => {
    await open();
    await browser.emit("cloud-actions-data", "drive", [file("a.png")]);
    await page.mouse.move(20, 20);
    await page.mouse.move(400, 400);
    await expect
      .poll(() => actionCalls(browser).map(([c]) => c).filter((c) => c.includes("close-cloud-actions")))
      .toEqual(["cancel-close-cloud-actions", "schedule-close-cloud-actions"]);
  });
});
