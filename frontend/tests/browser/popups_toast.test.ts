// The toast page on the page's own clock: when it asks to be closed, its pill and card.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { acceptSends, answerPageStart, argsOf } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;

const start = (fileName: string, actionLabel = "Copying", folderName = "Work") => ({
  state: "progress",
  progress: 0,
  fileName,
  folderName,
  actionLabel,
});
const reset = { state: "progress", progress: 0, fileName: "", folderName: "", actionLabel: "Moving" };
const closes = () => argsOf(native, "toast-close").length;

beforeEach(async () => {
  page = browser.page();
  answerPageStart(native);
  acceptSends(native, "toast-close", "toast-set-expanded", "toast-open-folder");
  await page.setViewportSize({ width: 168, height: 28 });
  // The page's time moves only when a test moves it.
  await page.clock.install({ time: new Date("2026-12-15T12:00:00Z") });
  await page.clock.pauseAt(new Date("2026-12-15T12:00:01Z"));
  await browser.open("toast");
});

// Lets the page run what the events and timers started (React renders on a message task).
// axe-core runs on timers: let the clock go for it. A toast has no heading to give it.
async function accessibilityFindings() {
  await page.clock.resume();
  return (await browser.axeViolations()).filter((v) => v.id !== "page-has-heading-one");
}

// Message tasks are not on the page clock.
const settle = () =>
  page.evaluate(async () => {
    for (let i = 0; i < 2; i++) {
      await new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });

describe("toast close timer", () => {
  it("a 12 s copy with progress reports keeps its toast until its result has shown for 3 s", async () => {
    await browser.emit("update-toast-state", start("12 files"));
    for (const progress of [25, 50, 75]) {
      await page.clock.runFor(4000);
      await browser.emit("update-toast-state", { state: "progress", progress });
    }
    await page.clock.runFor(1000);
    await browser.emit("update-toast-state", { state: "done" });
    await expect.poll(() => page.locator(".toast__pill").textContent()).toBe("Done");
    expect(closes()).toBe(0);
    await page.clock.runFor(2999);
    expect(closes()).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(closes).toBe(1);
  });

  it("a hidden toast asks to be closed once, not every 10 s", async () => {
    await browser.emit("update-toast-state", start("a.png"));
    await page.clock.runFor(10000);
    await expect.poll(closes).toBe(1);
    // The native side hides the toast and sends the reset.
    await browser.emit("update-toast-state", reset);
    await page.clock.runFor(60000);
    await settle();
    expect(closes()).toBe(1);
    // A result reaching the hidden toast asks once more, and that is all.
    await browser.emit("update-toast-state", { state: "error", errorMessage: "1 of 3 files failed" });
    await page.clock.runFor(10000);
    await expect.poll(closes).toBe(2);
    await browser.emit("update-toast-state", reset);
    await page.clock.runFor(30000);
    await settle();
    expect(closes()).toBe(2);
  });

  it("a progress or error toast without news closes after 10 s", async () => {
    await browser.emit("update-toast-state", start("a.png"));
    await page.clock.runFor(9999);
    expect(closes()).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(closes).toBe(1);
    await browser.emit("update-toast-state", start("b.png"));
    await browser.emit("update-toast-state", { state: "error" });
    await page.clock.runFor(9999);
    expect(closes()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(closes).toBe(2);
  });
});

describe("toast layouts", () => {
  it("grows into the card after the window did, and shrinks before the window does", async () => {
    await browser.emit("update-toast-state", start("Quarterly report final version.pdf", "Moving", "Archive"));
    await expect.poll(() => page.locator(".toast__pill").textContent()).toBe("Moving Quarterly report…");
    await browser.screenshot("toast-pill-progress-light");
    await page.locator(".toast__pill").click();
    await expect.poll(() => argsOf(native, "toast-set-expanded")).toEqual([[true]]);
    // A second click while the window grows does nothing.
    await page.locator(".toast__pill").click();
    expect(await page.locator(".toast__card").count()).toBe(0);
    await page.setViewportSize({ width: 216, height: 112 });
    await expect.poll(() => page.locator(".toast__card").count()).toBe(1);
    expect(argsOf(native, "toast-set-expanded")).toEqual([[true]]);
    expect(await page.locator(".toast__title").textContent()).toBe("Quarterly report final versi…");
    expect(await page.locator(".toast__subtitle").textContent()).toBe("Moving to Archive");
    await browser.emit("update-toast-state", { state: "progress", progress: 60 });
    await browser.screenshot("toast-card-progress-light");
    await browser.emit("tovik:theme-changed", "dark");
    await browser.screenshot("toast-card-progress-dark");

    await page.locator(".toast__text").click();
    await expect.poll(() => page.locator(".toast__pill").count()).toBe(1);
    expect(argsOf(native, "toast-set-expanded")).toEqual([[true]]);
    await page.clock.runFor(20);
    await expect.poll(() => argsOf(native, "toast-set-expanded")).toEqual([[true], [false]]);
  });

  it("ends a long subtitle with an ellipsis", async () => {
    await browser.emit("update-toast-state", start("a.pdf", "Moving", "Receipts and invoices of the year 2026"));
    await page.locator(".toast__pill").click();
    await expect.poll(() => argsOf(native, "toast-set-expanded")).toEqual([[true]]);
    await page.setViewportSize({ width: 216, height: 112 });
    const subtitle = page.locator(".toast__subtitle");
    await expect.poll(() => subtitle.textContent()).toMatch(/^Moving to Receipts.*…$/);
    // Wider than the card still: the box cuts it with an ellipsis, not at a letter.
    const cut = await subtitle.evaluate((el) => [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth]);
    expect(cut).toEqual(["ellipsis", true]);
    await browser.screenshot("toast-card-long-subtitle-light");
  });

  it("expands after 100 ms when the window sends no resize", async () => {
    await browser.emit("update-toast-state", start("a.png"));
    await page.locator(".toast__pill").click();
    await page.clock.runFor(99);
    await settle();
    expect(await page.locator(".toast__card").count()).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(() => page.locator(".toast__card").count()).toBe(1);
  });

  it("the card's buttons dismiss the toast and open its folder; a done card has no dismiss", async () => {
    await page.setViewportSize({ width: 216, height: 112 });
    await browser.emit("update-toast-state", start("a.png"));
    await page.locator(".toast__pill").click();
    await page.clock.runFor(100);
    await page.getByRole("button", { name: "Dismiss" }).click();
    await page.getByRole("button", { name: "Open folder" }).click();
    await expect.poll(() => [closes(), argsOf(native, "toast-open-folder").length]).toEqual([1, 1]);
    // A failed job with a folder keeps "Open folder"; its sentence shows whole in the error's card.
    await page.setViewportSize({ width: 280, height: 152 });
    const sentence = "Copying didn't work: write /media/usb/Holiday photos/a.png: Input/output error.";
    await browser.emit("update-toast-state", { state: "error", errorMessage: sentence });
    const title = page.locator(".toast__title");
    await expect.poll(() => title.textContent()).toBe(sentence);
    expect(await title.evaluate((el) => el.scrollHeight <= el.clientHeight && el.scrollWidth <= el.clientWidth)).toBe(true);
    expect(await page.getByRole("button", { name: "Open folder" }).count()).toBe(1);
    await browser.screenshot("toast-card-error-light");
    await browser.emit("tovik:theme-changed", "dark");
    await browser.screenshot("toast-card-error-dark");
    await browser.emit("update-toast-state", { state: "done" });
    await expect.poll(() => page.getByRole("button", { name: "Dismiss" }).count()).toBe(0);
    await browser.screenshot("toast-card-done-dark");
    expect(await accessibilityFindings()).toEqual([]);
  });

  it("a refusal that names no folder shows its whole sentence and offers no folder", async () => {
    await page.setViewportSize({ width: 280, height: 152 });
    await browser.emit("update-toast-state", start("a.txt", "Moving", ""));
    await browser.emit("update-toast-state", {
      state: "error",
      errorMessage: "That folder belongs to Tovik. To move files between shelf folders, drag them onto a folder in the Folders view.",
    });
    await page.locator(".toast__pill").click();
    await page.clock.runFor(100);
    const title = page.locator(".toast__title");
    await expect.poll(() => title.count()).toBe(1);
    expect(await title.evaluate((el) => el.scrollHeight <= el.clientHeight)).toBe(true);
    expect(await page.getByRole("button", { name: "Open folder" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Dismiss" }).count()).toBe(1);
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await browser.screenshot(`toast-card-refusal-${theme}`);
    }
    expect(await accessibilityFindings()).toEqual([]);
  });

  it("a new toast starts as the pill, whatever the last one was", async () => {
    await page.setViewportSize({ width: 216, height: 112 });
    await browser.emit("update-toast-state", start("a.png"));
    await page.locator(".toast__pill").click();
    await page.clock.runFor(100);
    await expect.poll(() => page.locator(".toast__card").count()).toBe(1);
    await browser.emit("update-toast-state", start("b.png"));
    await expect.poll(() => page.locator(".toast__pill").textContent()).toBe("Copying b.png");
  });

  it("pill screenshots of each phase, dark and light", async () => {
    for (const theme of ["light", "dark"]) {
      await browser.emit("tovik:theme-changed", theme);
      await page.setViewportSize({ width: 168, height: 28 });
      await browser.emit("update-toast-state", start("holiday-photos.zip", "Zipping"));
      await browser.emit("update-toast-state", { state: "progress", progress: 35 });
      await browser.screenshot(`toast-pill-progress-${theme}`);
      await page.setViewportSize({ width: 73, height: 28 });
      await browser.emit("update-toast-state", { state: "done" });
      await browser.screenshot(`toast-pill-done-${theme}`);
      await page.setViewportSize({ width: 70, height: 28 });
      await browser.emit("update-toast-state", { state: "error" });
      await browser.screenshot(`toast-pill-error-${theme}`);
      expect(await accessibilityFindings()).toEqual([]);
    }
  });
});
