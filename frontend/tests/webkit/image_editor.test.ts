// The image editor in WebKitGTK, the engine the program shows it in: a WebP save gives WebP
// bytes although the engine's canvas cannot encode WebP, and a JPEG whose EXIF orientation is 6
// opens upright.
import { readFile } from "node:fs/promises";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { acceptSends, answerPageStart, argsOf } from "../browser/fake_settings.ts";
import { makePng, storageUrl } from "../browser/fake_shelf.ts";
import { eventScript } from "../event_script.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

beforeEach(() => {
  native.reset();
  answerPageStart(native);
  native.syncAnswers.set("get-theme", { result: "light" });
  acceptSends(native, "editor-set-dirty", "editor-confirm-open", "close-editor", "minimize-editor", "toggle-maximize-editor");
});

const stored = (name: string) => ({ name, path: `storage/Tovik/${name}`, folder: "Tovik", size: 4000 });

// Opens `file` in the editor, presses the toolbar buttons named, saves a copy and posts the saved
// image's size and its colours a quarter and three quarters of the way down its middle column.
const saveScript = (file: ReturnType<typeof stored>, buttons: string[]) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
  const until = async (test, what) => {
    for (let i = 0; !test(); i++) {
      if (i > 1000) throw new Error(what + " did not happen");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  addEventListener("load", async () => {
    try {
      const call = window.__fakeNativeCall;
      let saved = null;
      window.__fakeNativeCall = async (fullName, args) => {
        const answer = await call(fullName, args);
        if (args[0] === "editor-save-image") saved = args[1][0].bytes.$bytes;
        return answer;
      };
      ${eventScript("editor-data", { file, kind: "image" })}
      await until(() => document.querySelector(".image-canvas[data-ready] canvas"), "loading");
      for (const name of ${JSON.stringify(buttons)}) button(name).click();
      await until(() => button("Save copy") && !button("Save copy").disabled, "an edit");
      button("Save copy").click();
      await until(() => saved, "the save");
      const bytes = Uint8Array.from(atob(saved), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes]));
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0);
      const at = (y) => Array.from(context.getImageData(bitmap.width >> 1, y, 1, 1).data.slice(0, 3));
      post({ width: bitmap.width, height: bitmap.height, top: at(bitmap.height >> 2), bottom: at((bitmap.height * 3) >> 2) });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

async function saveInWebKit(file: ReturnType<typeof stored>, buttons: string[]) {
  const messages = await runInWebKit(webkitRunner(), `${served.url()}/editor_window/index.html`, saveScript(file, buttons), {
    size: { width: 1100, height: 760 },
  });
  const saved = messages.find((m) => m.width !== undefined) as { width: number; height: number; top: number[]; bottom: number[] } | undefined;
  if (!saved) throw new Error("the page posted no saved image");
  const bytes = Buffer.from((argsOf(native, "editor-save-image").at(-1)![0] as { bytes: { $bytes: string } }).bytes.$bytes, "base64");
  return { ...saved, bytes };
}

// Within the blur of lossy encoding.
const near = (colour: number[], expected: number[]) => colour.every((c, i) => Math.abs(c - expected[i]!) <= 40);

describe("the image editor in WebKitGTK", () => {
  it("saves a WebP file as RIFF…WEBP bytes of the turned image", async () => {
    const file = stored("photo.webp");
    native.served.set(storageUrl(file.path), { type: "image/png", body: makePng(300, 200, [255, 122, 89], [15, 163, 255]) });
    native.handlers.set("editor-save-image", () => ({ file: { ...file, name: "photo (edited).webp" } }));
    const saved = await saveInWebKit(file, ["Rotate right"]);
    expect(saved.bytes.subarray(0, 4).toString()).toBe("RIFF");
    expect(saved.bytes.subarray(8, 12).toString()).toBe("WEBP");
    expect([saved.width, saved.height]).toEqual([200, 300]);
  });

  it("opens a JPEG of EXIF orientation 6 upright", async () => {
    // Stored 60 × 40, red on the left and blue on the right; upright it is 40 × 60, red on top.
    const file = stored("turned.jpg");
    const body = await readFile(path.join(import.meta.dirname, "fixtures", "orientation-6.jpg"));
    native.served.set(storageUrl(file.path), { type: "image/jpeg", body });
    native.handlers.set("editor-save-image", () => ({ file: { ...file, name: "turned (edited).jpg" } }));
    const saved = await saveInWebKit(file, ["Rotate right", "Rotate left"]);
    expect(saved.bytes[0]).toBe(0xff);
    expect(saved.bytes[1]).toBe(0xd8);
    expect([saved.width, saved.height]).toEqual([40, 60]);
    expect(near(saved.top, [255, 0, 0])).toBe(true);
    expect(near(saved.bottom, [0, 0, 255])).toBe(true);
  });
});
