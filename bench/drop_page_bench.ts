// The drop page with 10,000 stored files in headless Chromium, beside a plain page that renders
// 10,000 tile elements with lazy images from the same records: first tiles on screen, JS heap and
// the DOM's heap, scroll frame times at 4x CPU slow-down, and 10,000-record list events applied.
// An empty scroller moved the same way gives the machine's own frame times as the floor. Each
// round opens the three pages in turns; the figures are the rounds' medians. Then one file
// added at 1,000, 10,000 and 50,000 records, whole and as a patch, beside the plain page taking
// the same patch, the sizes in turns, round after round.
// drop_page_webkit_bench.ts measures the same in WebKitGTK.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { type CDPSession, chromium, type Page } from "playwright-core";
import { it } from "vitest";
import {
  DROP_SCROLLER,
  DROP_TILE_IMAGE,
  decodeScript,
  type EventTimes,
  FRAMES,
  firstTilesInPage,
  markListArrival,
  medianTimes,
  ms,
  printFirstTiles,
  printListEvents,
  printRows,
  printSizeRounds,
  ROUNDS,
  type Row,
  ratio,
  roundsRow,
  runEventInPage,
  SIZES,
  type SizeRound,
  scrollFramesInPage,
  startBenchShelf,
  VIEWPORT,
} from "./drop_page_shared.ts";
import { machineLoad, percentile } from "./rounds.ts";
import { installFetchBridge } from "../frontend/tests/webkit_runner.ts";

// Each page starts from a blank one: the time from navigation start otherwise holds the previous
// page's teardown (10,000 tiles of the plain page) and its image requests still at the server.
async function firstTiles(page: Page, url: string): Promise<number> {
  // Leaving the plain page of 50,000 tiles takes a while on a busy machine.
  await page.goto("about:blank", { timeout: 300_000 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100))));
  await page.goto(url, { timeout: 300_000 });
  return page.evaluate(firstTilesInPage);
}

// The script's own heap, and the browser's heap that holds the page's elements.
async function heapMB(cdp: CDPSession): Promise<{ js: number; dom: number }> {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize, embedderHeapUsedSize } = await cdp.send("Runtime.getHeapUsage");
  return { js: usedSize / 1024 / 1024, dom: embedderHeapUsedSize / 1024 / 1024 };
}

it("drop page with 10,000 files beside a plain page", { timeout: 1_800_000 }, async () => {
  let page: Page | undefined;
  const { server, urls, listEvent, addedEvent, useSize } = await startBenchShelf(async (channel, ...args) => {
    await page?.evaluate(([c, a]) => window.__tovikIPCDispatch?.({ c: c as string, a: a as unknown[] }), [channel, args]);
  });
  const profile = await mkdtemp(path.join(tmpdir(), "tovik-bench-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: VIEWPORT,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    await context.addInitScript(installFetchBridge);
    await context.addInitScript(markListArrival);
    page = await context.newPage();
    const cdp = await context.newCDPSession(page);

    const scrollAtFourTimes = async () => {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
      try {
        return await page!.evaluate(scrollFramesInPage, ["[data-bench-scroller]", FRAMES] as const);
      } finally {
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
      }
    };
    const measure = async (label: string, url: string, scroller: string, before?: () => Promise<void>): Promise<Row> => {
      const first = await firstTiles(page!, url);
      await before?.();
      const heap = await heapMB(cdp);
      await page!.locator(scroller).first().evaluate((e) => e.setAttribute("data-bench-scroller", ""));
      return { label, first, heap, frames: await scrollAtFourTimes() };
    };

    const rounds = { empty: [] as Row[], plain: [] as Row[], drop: [] as Row[], arrived: [] as number[], loads: [] as number[] };
    const events = { decode: [] as EventTimes[], applied: [] as EventTimes[], addedOne: [] as EventTimes[] };
    for (let round = 0; round < ROUNDS; round++) {
      rounds.loads.push(machineLoad());
      await page.goto(urls.empty);
      await page.locator("#e").evaluate((e) => e.setAttribute("data-bench-scroller", ""));
      rounds.empty.push({ label: "empty scroller", frames: await scrollAtFourTimes() });
      rounds.plain.push(await measure("plain page", urls.plain, "#g"));
      rounds.drop.push(
        await measure("drop page", urls.drop, DROP_SCROLLER, async () => {
          rounds.arrived.push(await page!.evaluate(() => performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? NaN));
          await page!.evaluate(() => window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] }));
          await page!.locator(DROP_TILE_IMAGE).first().waitFor();
        }),
      );
      // One list event of 10,000 records as the native side sends it, and the same script with
      // nobody listening for the decode alone.
      events.decode.push(await page.evaluate(runEventInPage, [decodeScript(listEvent), false] as const));
      events.applied.push(await page.evaluate(runEventInPage, [listEvent, true] as const));
      events.addedOne.push(await page.evaluate(runEventInPage, [addedEvent, true] as const));
    }

    const sizeRounds: SizeRound[] = [];
    const expanded = async () => {
      await page!.evaluate(() => window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] }));
      await page!.locator(DROP_TILE_IMAGE).first().waitFor();
    };
    for (let round = 0; round < ROUNDS; round++) {
      for (const size of SIZES) {
        const load = machineLoad();
        const { plain, static: floor, events: e } = useSize(size);
        const firstStatic = await firstTiles(page, floor);
        const firstPlain = await firstTiles(page, plain);
        const plainPatch = await page.evaluate(runEventInPage, [e.patchAdded, true] as const);
        const firstDrop = await firstTiles(page, urls.drop);
        const listArrived = await page.evaluate(() => performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? NaN);
        await expanded();
        const whole = await page.evaluate(runEventInPage, [e.wholeAdded, true] as const);
        const patch = await page.evaluate(runEventInPage, [e.patchAdded, true] as const);
        sizeRounds.push({ size, load, whole: whole.total, patch: patch.total, plain: plainPatch.total, firstPlain, firstStatic, firstDrop, listArrived });
      }
    }

    const empty = roundsRow("empty scroller", rounds.empty);
    const plain = roundsRow("plain page", rounds.plain);
    const drop = roundsRow("drop page", rounds.drop);
    console.log(`Chromium, medians of ${ROUNDS} rounds in turns (scroll figures over every round's frames)`);
    printRows([empty, plain, drop]);
    printFirstTiles(
      rounds.plain.map((r) => r.first!),
      rounds.drop.map((r) => r.first!),
      rounds.arrived,
      rounds.loads,
    );
    const sum = (h: { js: number; dom: number }) => h.js + h.dom;
    console.log(`drop page / plain page: JS heap ${ratio(drop.heap!.js, plain.heap!.js)}, JS + DOM heap ${ratio(sum(drop.heap!), sum(plain.heap!))}`);
    console.log(
      `drop page scroll p95 ${ms(percentile(drop.frames, 95))} (target 16.7 ms; this machine's floor ` +
        `${ms(percentile(empty.frames, 95))})`,
    );
    printListEvents(medianTimes(events.applied), medianTimes(events.addedOne), medianTimes(events.decode));
    printSizeRounds("Chromium", sizeRounds);
  } finally {
    await context.close();
    await server.close();
    await rm(profile, { recursive: true, force: true });
  }
});
