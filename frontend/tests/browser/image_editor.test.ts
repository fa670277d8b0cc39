// The image editor with the real mouse: drawing, history, crop, rotation, text and the saved bytes.
import type { Locator, Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { makeClearPng, makePng, storageUrl } from "./fake_shelf.ts";
import { acceptSends, answerPageStart, argsOf } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;

const photo = { name: "photo.png", path: "storage/Tovik/photo.png", folder: "Tovik", size: 4000 };
const jpeg = { name: "photo.jpg", path: "storage/Tovik/photo.jpg", folder: "Tovik", size: 4000 };

beforeEach(async () => {
  page = browser.page();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty", "editor-confirm-open", "close-editor", "minimize-editor", "toggle-maximize-editor");
  native.served.set(storageUrl(photo.path), { type: "image/png", body: makePng(300, 200, [255, 122, 89], [15, 163, 255]) });
  native.handlers.set("editor-save-image", () => ({ file: { ...photo, name: "photo (edited).png" } }));
  await page.setViewportSize({ width: 1100, height: 760 });
  await browser.open("editor");
});

async function open(file = photo) {
  await browser.emit("editor-data", { file, kind: "image" });
  await expect.poll(() => page.getByRole("button", { name: "Save copy" }).isEnabled()).toBe(true);
  await expect.poll(() => page.locator(".image-canvas canvas").count()).toBeGreaterThan(0);
}

const button = (name: string) => page.getByRole("button", { name, exact: true });

// The canvas centre on screen, where the image's centre shows.
async function centre() {
  const box = (await page.locator(".image-canvas").boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function dragBy(from: { x: number; y: number }, dx: number, dy: number) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(from.x + (dx * i) / 5, from.y + (dy * i) / 5);
  await page.mouse.up();
}

// The pixels of the last saved image.
async function savedImage(): Promise<{ width: number; height: number; pixel(x: number, y: number): number[]; type: string }> {
  const saves = argsOf(native, "editor-save-image");
  const sent = saves.at(-1)![0] as { bytes: { $bytes: string } };
  const bytes = Buffer.from(sent.bytes.$bytes, "base64");
  const decoded = await page.evaluate(async (base64) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([data]));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d")!;
    context.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height, data: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
  }, bytes.toString("base64"));
  const type = bytes.subarray(1, 4).toString() === "PNG" ? "png" : bytes[0] === 0xff && bytes[1] === 0xd8 ? "jpeg" : "other";
  return {
    width: decoded.width,
    height: decoded.height,
    type,
    pixel: (x, y) => decoded.data.slice((y * decoded.width + x) * 4, (y * decoded.width + x) * 4 + 4),
  };
}

// Whether a canvas holds any drawn pixel.
function inked(canvas: Locator): Promise<boolean> {
  return canvas.evaluate((c: HTMLCanvasElement) =>
    c.getContext("2d")!.getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0),
  );
}

async function saveCopy() {
  const before = argsOf(native, "editor-save-image").length;
  await page.keyboard.press("Control+s");
  await expect.poll(() => argsOf(native, "editor-save-image").length).toBe(before + 1);
}

describe("drawing", () => {
  it("a pen stroke lands in the saved pixels; undo takes it away and redo brings it back", async () => {
    await open();
    const c = await centre();
    const live = page.locator(".image-canvas__live-stroke");
    await page.mouse.move(c.x - 60, c.y);
    await page.mouse.down();
    for (let i = 1; i <= 5; i++) await page.mouse.move(c.x - 60 + i * 12, c.y);
    // Drawn on a canvas of its own, no larger than the stroke needs, until the document has it.
    expect(await live.count()).toBe(1);
    expect(await inked(live)).toBe(true);
    const box = (await live.boundingBox())!;
    expect(box.width).toBeLessThan(500);
    await browser.screenshot("image-editor-pen-drawing");
    for (let i = 6; i <= 10; i++) await page.mouse.move(c.x - 60 + i * 12, c.y);
    await page.mouse.up();
    // Then emptied, and kept for the next stroke.
    await expect.poll(() => inked(live)).toBe(false);
    expect(await live.count()).toBe(1);
    await browser.screenshot("image-editor-pen");
    await saveCopy();
    let saved = await savedImage();
    expect(saved.type).toBe("png");
    expect([saved.width, saved.height]).toEqual([300, 200]);
    expect(saved.pixel(150, 100).slice(0, 3)).toEqual([255, 59, 48]);
    await button("Undo").click();
    await saveCopy();
    saved = await savedImage();
    expect(saved.pixel(150, 100).slice(0, 3)).not.toEqual([255, 59, 48]);
    await button("Redo").click();
    await saveCopy();
    expect((await savedImage()).pixel(150, 100).slice(0, 3)).toEqual([255, 59, 48]);
  });

  it("a tiny rectangle drag makes nothing, a real one is one step", async () => {
    await open();
    const c = await centre();
    await page.keyboard.press("r");
    await dragBy(c, 1, 1);
    expect(await button("Undo").isDisabled()).toBe(true);
    await dragBy({ x: c.x - 50, y: c.y - 40 }, 100, 80);
    expect(await button("Undo").isEnabled()).toBe(true);
    await browser.screenshot("image-editor-rect");
  });

  it("a text box is committed by the save and its text is in the pixels", async () => {
    await open();
    const c = await centre();
    await page.keyboard.press("t");
    await page.mouse.click(c.x - 100, c.y - 50);
    await page.keyboard.type("Hello");
    await browser.screenshot("image-editor-text");
    // The box keeps even the save keys to itself, so the button saves.
    await page.getByRole("button", { name: "Save copy" }).click();
    await expect.poll(() => argsOf(native, "editor-save-image").length).toBe(1);
    const saved = await savedImage();
    let red = 0;
    for (let y = 50; y < 100; y++) for (let x = 50; x < 150; x++) if (saved.pixel(x, y)[0] === 255 && saved.pixel(x, y)[1] === 59) red++;
    expect(red).toBeGreaterThan(20);
  });
});

describe("tools", () => {
  it("highlighter, arrow, ellipse and pixelate each add a shape; the select tool frames a clicked one for deleting", async () => {
    await open();
    const c = await centre();
    const strokes: [string, string, { x: number; y: number }, number, number][] = [
      ["h", "Highlighter", { x: c.x - 120, y: c.y - 60 }, 100, 0],
      ["a", "Arrow", { x: c.x - 120, y: c.y - 20 }, 100, 30],
      ["o", "Ellipse", { x: c.x + 10, y: c.y - 70 }, 90, 60],
      ["b", "Pixelate", { x: c.x - 40, y: c.y + 10 }, 120, 60],
    ];
    // A tool's key takes effect with the next render: the gesture waits for the tool's button.
    const choose = async (key: string, label: string) => {
      await page.keyboard.press(key);
      await expect.poll(() => button(label).getAttribute("aria-pressed")).toBe("true");
    };
    for (const [key, label, from, dx, dy] of strokes) {
      await choose(key, label);
      await dragBy(from, dx, dy);
      await browser.screenshot(`image-editor-${label.toLowerCase()}`);
    }
    await choose("v", "Select");
    // Shapes are found under the pointer on what was last drawn: two frames let the last one draw.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    // On the arrow, a fifth of the way from where its drag began.
    await page.mouse.click(c.x - 100, c.y - 14);
    await expect.poll(() => button("Delete selected").isEnabled()).toBe(true);
    await browser.screenshot("image-editor-select");
    await page.keyboard.press("Delete");
    await expect.poll(() => button("Delete selected").isDisabled()).toBe(true);
    // Four shapes and the deletion: five steps back to the untouched image.
    for (let i = 0; i < 5; i++) await button("Undo").click();
    expect(await button("Undo").isDisabled()).toBe(true);
  });
});

describe("crop and rotation", () => {
  it("a crop drawn and saved in the crop tool gives the cropped size; rotate right turns it", async () => {
    await open();
    const c = await centre();
    await button("Crop").click();
    // The pending crop starts as the whole image, so a new one starts beside it.
    await dragBy({ x: c.x - 200, y: c.y - 150 }, 150, 130);
    await browser.screenshot("image-editor-crop");
    await saveCopy();
    let saved = await savedImage();
    expect([saved.width, saved.height]).toEqual([100, 80]);
    await button("Rotate right").click();
    await saveCopy();
    saved = await savedImage();
    expect([saved.width, saved.height]).toEqual([80, 100]);
    await browser.screenshot("image-editor-rotated");
  });

  it("a JPEG turned right exports 200 × 300 JPEG bytes", async () => {
    native.served.set(storageUrl(jpeg.path), { type: "image/png", body: makePng(300, 200, [0, 0, 0], [0, 0, 0]) });
    await open(jpeg);
    await button("Rotate right").click();
    await saveCopy();
    const saved = await savedImage();
    expect(saved.type).toBe("jpeg");
    expect([saved.width, saved.height]).toEqual([200, 300]);
  });
});

describe("opening", () => {
  it("fetches the image while the editor's code loads, and a failed fetch then says so", async () => {
    const gone = { ...photo, path: "storage/Tovik/gone.png" };
    // The editor's code is held until the image's answer has come.
    const answered = page.waitForResponse((response) => response.url().endsWith("/gone.png"));
    await page.route("**/image-editor-*.js", async (route) => {
      await answered;
      await route.continue();
    });
    await browser.emit("editor-data", { file: gone, kind: "image" });
    expect((await answered).status()).toBe(404);
    await expect.poll(() => page.getByText("This image can't be opened").count()).toBe(1);
    expect(await page.getByRole("button", { name: "Save copy" }).isDisabled()).toBe(true);
  });
});

describe("an image larger than the view", () => {
  it("shows a view-sized copy yet saves the full bitmap's own pixels", async () => {
    const big = { name: "big.png", path: "storage/Tovik/big.png", folder: "Tovik", size: 4000 };
    const [width, height] = [2400, 1600];
    native.served.set(storageUrl(big.path), { type: "image/png", body: makePng(width, height, [255, 122, 89], [15, 163, 255]) });
    await open(big);
    await browser.screenshot("image-editor-large");
    await button("Rotate right").click();
    await button("Rotate left").click();
    await saveCopy();
    const sent = argsOf(native, "editor-save-image").at(-1)![0] as { bytes: { $bytes: string } };
    // Across the sharp edge of the fixture's inner block: a copy scaled up would blur it.
    const edge = width / 2 - width / 6;
    const saved = await page.evaluate(
      async ({ base64, at }) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]));
        const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d")!;
        context.drawImage(bitmap, 0, 0);
        const row = context.getImageData(at.x - 1, at.y, 3, 1).data;
        return { width: bitmap.width, height: bitmap.height, row: Array.from(row) };
      },
      { base64: Buffer.from(sent.bytes.$bytes, "base64").toString("base64"), at: { x: edge, y: height / 2 } },
    );
    expect([saved.width, saved.height]).toEqual([width, height]);
    const source = (x: number, y: number) => {
      const t = (x / width + y / height) / 2;
      const inner = Math.abs(x - width / 2) < width / 6 && Math.abs(y - height / 2) < height / 6;
      return [255 + (15 - 255) * t, 122 + (163 - 122) * t, 89 + (255 - 89) * t].map((v) => Math.floor(inner ? Math.min(255, v + 70) : v));
    };
    for (let i = 0; i < 3; i++) {
      const got = saved.row.slice(i * 4, i * 4 + 3);
      source(edge - 1 + i, height / 2).forEach((value, c) => expect(Math.abs(got[c]! - value)).toBeLessThanOrEqual(1));
    }
  });
});

describe("JPEG", () => {
  it("exports transparent areas white under the drawing", async () => {
    native.served.set(storageUrl(jpeg.path), { type: "image/png", body: makeClearPng(300, 200) });
    await open(jpeg);
    const c = await centre();
    await dragBy({ x: c.x - 60, y: c.y }, 120, 0);
    await saveCopy();
    const saved = await savedImage();
    expect(saved.type).toBe("jpeg");
    expect([saved.width, saved.height]).toEqual([300, 200]);
    expect(saved.pixel(20, 20).slice(0, 3).every((v) => v >= 250)).toBe(true);
    const [red, green] = saved.pixel(150, 100);
    expect(red).toBeGreaterThan(220);
    expect(green).toBeLessThan(110);
  });
});

describe("WebP", () => {
  it("an engine that writes PNG when asked for WebP still saves WebP bytes, through the bundled encoder", async () => {
    const webp = { name: "photo.webp", path: "storage/Tovik/photo.webp", folder: "Tovik", size: 4000 };
    native.served.set(storageUrl(webp.path), { type: "image/png", body: makePng(300, 200, [255, 122, 89], [15, 163, 255]) });
    // As WebKitGTK does: the canvas quietly gives PNG.
    await page.evaluate(() => {
      const toBlob = HTMLCanvasElement.prototype.toBlob;
      HTMLCanvasElement.prototype.toBlob = function (callback, type, quality) {
        toBlob.call(this, callback, type === "image/webp" ? "image/png" : type, quality);
      };
    });
    await open(webp);
    await button("Rotate right").click();
    await saveCopy();
    const sent = argsOf(native, "editor-save-image").at(-1)![0] as { bytes: { $bytes: string } };
    const bytes = Buffer.from(sent.bytes.$bytes, "base64");
    expect(bytes.subarray(0, 4).toString()).toBe("RIFF");
    expect(bytes.subarray(8, 12).toString()).toBe("WEBP");
    const saved = await savedImage();
    expect([saved.width, saved.height]).toEqual([200, 300]);
  });
});
