// A photo's tile in WebKitGTK, the engine the program shows the page in: when the copy fitted to
// the tile arrives, the picture of the file itself stays shown until the copy has loaded, so the
// tile never goes blank.
import { describe, expect, it } from "vitest";
import { COLLAPSED } from "../browser/drop_support.ts";
import { FakeShelf, storageUrl } from "../browser/fake_shelf.ts";
import { eventScript } from "../event_script.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

interface Sample {
  count: number;
  src: string;
  width: number;
  hidden: boolean;
}

// Once the stack's picture shows: the event, then the tile's pictures in each of 60 frames.
const swapScript = (event: string) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const until = async (test) => {
    for (let i = 0; !test(); i++) {
      if (i > 500) throw new Error("the picture did not show");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  addEventListener("load", async () => {
    try {
      let img = null;
      await until(() => (img = document.querySelector(".stored-file__image")) && img.complete && img.naturalWidth > 0 && !img.hasAttribute("data-loading"));
      const samples = [];
      ${event}
      for (let i = 0; i < 60; i++) {
        const shown = document.querySelectorAll(".stored-file__image");
        img = shown[0];
        samples.push({ count: shown.length, src: img.getAttribute("src").split("?")[0], width: img.naturalWidth, hidden: img.hasAttribute("data-loading") });
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      post({ samples });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

describe("photo tiles in WebKitGTK", () => {
  it("keep the file's picture shown until its fitted copy has loaded", async () => {
    native.reset();
    const shelf = new FakeShelf(native, async () => {
      throw new Error("the event goes in the page's script");
    });
    shelf.install();
    const photo = shelf.add("Tovik", "photo.jpg", { width: 4000, height: 3000 });
    native.syncAnswers.set("get-theme", { result: "light" });
    native.syncAnswers.set("get-active-folder", { result: "Tovik" });
    const fitted = { ...photo };
    shelf.fit(fitted);

    const messages = await runInWebKit(
      webkitRunner(),
      `${served.url()}/drop_window/index.html`,
      swapScript(eventScript("thumbnails-updated", [fitted])),
      { size: COLLAPSED, software: true },
    );
    const run = messages.find((m) => m.samples) as { samples: Sample[] } | undefined;
    if (!run) throw new Error(`the page posted no samples: ${JSON.stringify(messages)}`);
    // In every frame the tile has one picture, loaded and shown.
    expect(run.samples.filter((s) => s.count !== 1 || s.hidden || s.width === 0)).toEqual([]);
    expect(run.samples[0]!.src).toBe(storageUrl(photo.path));
    expect(run.samples.at(-1)!.src).toBe(storageUrl(fitted.thumbnailPath!));
  });
});
