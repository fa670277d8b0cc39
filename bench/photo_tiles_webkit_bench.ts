// The photo-tile benchmark of photo_tiles_bench.ts in WebKitGTK, the engine the program runs its
// pages in: the same shelf, pages and in-page measurements, each page opened by
// webkit_page_runner (TOVIK_WEBKIT_RUNNER) in a fresh 608x480 web view on the X display, painting
// in software as the drop window does, the pages in turns, round after round. Scrolling runs
// unthrottled: WebKitGTK has no CPU slow-down to set. The plain page is not scrolled here: WebKit
// keeps every photo it passes decoded at full size, and its web process goes past its memory
// limit (16 GiB) and is ended before 240 frames.
import { it } from "vitest";
import { installFetchBridge, runInWebKit, scriptPrelude } from "../frontend/tests/webkit_runner.ts";
import { DROP_TILE_IMAGE, markListArrival, scrollFramesInPage } from "./drop_page_shared.ts";
import {
  FRAMES,
  type Opened,
  type PhotoShelf,
  photoRounds,
  photoTilesInPage,
  printPhotoRounds,
  roomForTimings,
  SCROLLERS,
  startPhotoShelf,
} from "./photo_tiles_shared.ts";

interface Plan {
  tiles: boolean;
  // The drop page's grid, expanded (waiting for this tile picture) before scrolling.
  expand?: string;
  scroller?: string;
  frames: number;
}

// The script the runner adds at document start: the bridge to the fake native side, the list's
// arrival mark, then the plan once the page has loaded, its result posted as one message.
const pageScript = (plan: Plan) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  (${markListArrival.toString()})();
  (${roomForTimings.toString()})();
  const plan = ${JSON.stringify(plan)};
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  addEventListener("load", async () => {
    try {
      const result = {};
      if (plan.tiles) result.tiles = await (${photoTilesInPage.toString()})();
      if (plan.expand) {
        window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] });
        while (!document.querySelector(plan.expand)) await frame();
      }
      result.frames = plan.scroller ? await (${scrollFramesInPage.toString()})([plan.scroller, plan.frames]) : [];
      post({ result });
      done();
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
  });
})();`;

async function openPage(runner: string, url: string, plan: Plan): Promise<Opened> {
  const result = (await runInWebKit(runner, url, pageScript(plan), { software: true })).find((message) => message.result)?.result;
  if (!result) throw new Error(`${url} in WebKitGTK: no result`);
  return result as Opened;
}

it("drop page with 10,000 photos beside a plain page, in WebKitGTK", { timeout: 3_600_000 }, async () => {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner || !process.env.DISPLAY) {
    console.log(
      `WebKitGTK: not run: ${!runner ? "TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set" : "no X display (DISPLAY)"}; scripts/bench sets both`,
    );
    return;
  }
  let shelf: PhotoShelf | undefined;
  try {
    shelf = await startPhotoShelf();
    const rounds = await photoRounds(shelf, (page, url) =>
      openPage(runner, url, {
        tiles: page !== "empty",
        ...(page === "drop" ? { expand: DROP_TILE_IMAGE } : {}),
        ...(page === "plain" ? {} : { scroller: SCROLLERS[page] }),
        frames: FRAMES,
      }),
    );
    printPhotoRounds("WebKitGTK", "unthrottled", shelf.made, rounds);
  } finally {
    await shelf?.close();
  }
});
