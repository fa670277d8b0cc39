// The drop page with 10,000 camera photos in headless Chromium, beside a plain page whose <img>
// tags load the same files (the shelf and the pages of photo_tiles_shared.ts): the first tiles on
// screen, loaded and decoded, and the scroll frames at 4x CPU slow-down beside an empty scroller
// moved the same way (the machine's frame floor). Each round opens the empty scroller, the plain
// page, the drop page with the tile copies made before and the drop page before any copy exists,
// in turns, each in a fresh browser context, as a window opened for the first time meets them.
// photo_tiles_webkit_bench.ts measures the same in WebKitGTK.
import { type Browser, chromium } from "playwright-core";
import { it } from "vitest";
import { installFetchBridge } from "../frontend/tests/webkit_runner.ts";
import { DROP_TILE_IMAGE, markListArrival, scrollFramesInPage, VIEWPORT } from "./drop_page_shared.ts";
import {
  FRAMES,
  type Opened,
  type PhotoPage,
  type PhotoShelf,
  photoRounds,
  photoTilesInPage,
  printPhotoRounds,
  roomForTimings,
  SCROLLERS,
  startPhotoShelf,
} from "./photo_tiles_shared.ts";

// Opens `url` in a fresh context: the first tiles (but for the empty scroller), the drop page's
// grid expanded, and the frames of the page's scroller moving at 4x CPU slow-down.
async function openPage(browser: Browser, page: PhotoPage, url: string): Promise<Opened> {
  const tiles = page !== "empty";
  const context = await browser.newContext({ viewport: VIEWPORT });
  try {
    await context.addInitScript(installFetchBridge);
    await context.addInitScript(markListArrival);
    await context.addInitScript(roomForTimings);
    const tab = await context.newPage();
    const cdp = await context.newCDPSession(tab);
    await tab.goto(url, { timeout: 300_000 });
    const times = tiles ? await tab.evaluate(photoTilesInPage) : undefined;
    if (page === "drop") {
      await tab.evaluate(() => window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] }));
      await tab.locator(DROP_TILE_IMAGE).first().waitFor();
    }
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    const frames = await tab.evaluate(scrollFramesInPage, [SCROLLERS[page], FRAMES] as const);
    return { tiles: times, frames };
  } finally {
    await context.close();
  }
}

it("drop page with 10,000 photos beside a plain page", { timeout: 3_600_000 }, async () => {
  let shelf: PhotoShelf | undefined;
  let browser: Browser | undefined;
  try {
    shelf = await startPhotoShelf();
    const launched = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    });
    browser = launched;
    const rounds = await photoRounds(shelf, (page, url) => openPage(launched, page, url));
    printPhotoRounds("Chromium", "at 4x CPU slow-down", shelf.made, rounds);
  } finally {
    await browser?.close();
    await shelf?.close();
  }
});
