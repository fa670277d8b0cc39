// The signature dialog with the real mouse and keys, on a page of the dialog alone: the three
// tabs, a drawn signature placed as a PNG cropped to its ink, a refused GIF and Escape.
import { rm } from "node:fs/promises";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { buildTestPage } from "../pages/build_page.ts";
import { makePng } from "./fake_shelf.ts";
import { type PageServer, startPageServer } from "./fake_native.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
let pageDir: string;
let server: PageServer;
let page: Page;

beforeAll(async () => {
  pageDir = await buildTestPage("signature");
  server = await startPageServer(pageDir, browser.native);
}, 60_000);
afterAll(async () => {
  await server?.close();
  if (pageDir) await rm(pageDir, { recursive: true, force: true });
});

beforeEach(async () => {
  page = browser.page();
  await page.setViewportSize({ width: 640, height: 560 });
  await page.goto(`${server.url}/index.html`);
  await page.getByRole("dialog", { name: "Add signature" }).waitFor();
});

const button = (name: string) => page.getByRole("button", { name, exact: true });
const placed = () => page.evaluate(() => window.__placed.length);

describe("the signature dialog", () => {
  it("places a stroke drawn on the pad as a PNG cropped to the ink", async () => {
    await browser.screenshot("signature-draw-empty");
    expect(await button("Place signature").isDisabled()).toBe(true);
    const pad = (await page.locator(".signature__canvas").boundingBox())!;
    await page.mouse.move(pad.x + 100, pad.y + 80);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(pad.x + 100 + i * 20, pad.y + 80 + (i % 2 ? -20 : 20));
    await page.mouse.up();
    await browser.screenshot("signature-draw");
    await button("Place signature").click();
    await expect.poll(placed).toBe(1);
    const image = await page.evaluate(async () => {
      const blob = window.__placed[0]!;
      const bitmap = await createImageBitmap(blob);
      return { type: blob.type, width: bitmap.width, height: bitmap.height };
    });
    // The pad's canvas is twice its CSS size: 200 CSS px of ink across, a pen 2.5 wide, 6 px around.
    expect(image.type).toBe("image/png");
    expect(image.width).toBeGreaterThan(400);
    expect(image.width).toBeLessThan(440);
    expect(image.height).toBeGreaterThan(50);
    expect(image.height).toBeLessThan(110);
  });

  it("shows a typed name in each bundled face", async () => {
    await page.getByRole("tab", { name: "Type" }).click();
    await page.keyboard.type("Ada Lovelace");
    await page.evaluate(() => document.fonts.ready);
    await browser.screenshot("signature-type");
    await page.keyboard.press("Enter");
    await expect.poll(placed).toBe(1);
  });

  it("previews a chosen image and refuses a GIF, keeping the image", async () => {
    await page.getByRole("tab", { name: "Upload" }).click();
    await browser.screenshot("signature-upload-empty");
    const input = page.locator('input[type="file"]');
    await input.setInputFiles({ name: "ink.png", mimeType: "image/png", buffer: makePng(240, 90, [20, 40, 120], [10, 10, 10]) });
    await page.getByRole("img", { name: "Signature preview" }).waitFor();
    await input.setInputFiles({ name: "ink.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
    await expect.poll(() => page.getByRole("alert").textContent()).toBe("Use a PNG, JPEG or WebP image");
    expect(await page.getByRole("img", { name: "Signature preview" }).count()).toBe(1);
    await browser.screenshot("signature-upload");
  });

  it("closes on Escape without placing anything", async () => {
    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => window.__cancels)).toBe(1);
    expect(await placed()).toBe(0);
  });
});
