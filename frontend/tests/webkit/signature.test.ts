// The signature dialog in WebKitGTK: a typed name is drawn in the bundled handwriting face, not
// in the fallback a canvas quietly uses while a face is still loading.
import { rm } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bridgeName } from "../../build-setup/config.ts";
import { FakeNative, type PageServer, startPageServer } from "../browser/fake_native.ts";
import { buildTestPage } from "../pages/build_page.ts";
import { runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";

let pageDir: string;
let server: PageServer;

beforeAll(async () => {
  pageDir = await buildTestPage("signature");
  server = await startPageServer(pageDir, new FakeNative(bridgeName));
});
afterAll(async () => {
  await server?.close();
  if (pageDir) await rm(pageDir, { recursive: true, force: true });
});

// Types the name on the Type tab, places it, and posts the placed image's width beside the
// width of the same name's ink in the fallback face, cropped as the dialog crops.
const typedScript = (name: string) => `(() => {
  ${scriptPrelude}
  const until = async (test, what) => {
    for (let i = 0; !test(); i++) {
      if (i > 1000) throw new Error(what + " did not happen");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const inkWidth = (canvas) => {
    const { data, width, height } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let left = width, right = -1;
    for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) if (data[(y * width + x) * 4 + 3] > 8) {
      left = Math.min(left, x);
      right = Math.max(right, x);
    }
    return right - left + 1 + 12;
  };
  addEventListener("load", async () => {
    try {
      await until(() => button("Type"), "the dialog");
      button("Type").click();
      await until(() => document.querySelector('input[aria-label="Your name"]'), "the name field");
      const field = document.querySelector('input[aria-label="Your name"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, ${JSON.stringify(name)});
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await until(() => !button("Place signature").disabled, "a name");
      button("Place signature").click();
      await until(() => window.__placed.length > 0, "the placing");
      const placed = await createImageBitmap(window.__placed[0]);
      const fallback = document.createElement("canvas");
      fallback.width = 2000;
      fallback.height = 288;
      const context = fallback.getContext("2d");
      context.font = "96px cursive";
      context.textBaseline = "middle";
      context.fillText(${JSON.stringify(name)}, 96, 144);
      post({ placed: placed.width, fallback: inkWidth(fallback), loaded: document.fonts.check('96px "Dancing Script"') });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

describe("the signature dialog in WebKitGTK", () => {
  it("draws a typed name in the bundled face", async () => {
    const messages = await runInWebKit(webkitRunner(), `${server.url}/index.html`, typedScript("Ada Lovelace"));
    const widths = messages.find((m) => m.placed !== undefined) as { placed: number; fallback: number; loaded: boolean };
    expect(widths.loaded).toBe(true);
    expect(widths.placed).toBeGreaterThan(100);
    expect(Math.abs(widths.placed - widths.fallback)).toBeGreaterThan(10);
  });
});
