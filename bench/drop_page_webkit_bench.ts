// The drop page benchmark of drop_page_bench.ts in WebKitGTK, the engine the program runs its
// pages in: the same shelf, pages and in-page measurements, each page opened by
// webkit_page_runner (TOVIK_WEBKIT_RUNNER) in a fresh 608x480 web view on the X display, the
// pages in turns, round after round; then one file added at 1,000, 10,000 and 50,000 records,
// whole and as a patch, beside the plain page taking the same patch.
//  - Scrolling runs unthrottled: WebKitGTK has no CPU slow-down to set.
//  - No heap figures: WebKit gives the page none (performance.memory is Chromium's own), and its
//    inspector's memory figures are reachable only through the remote inspector protocol, which
//    this benchmark does not speak.
import { it } from "vitest";
import { installFetchBridge, runInWebKit, scriptPrelude } from "../frontend/tests/webkit_runner.ts";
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
  roundsRow,
  runEventInPage,
  SIZES,
  type SizeRound,
  scrollFramesInPage,
  startBenchShelf,
} from "./drop_page_shared.ts";
import { machineLoad, percentile } from "./rounds.ts";

interface Plan {
  // Measure the first tiles; the drop page expands its grid (waiting for `tileImage`); scroll
  // `scroller` when given; run the event script at `decode` with nobody listening, then apply
  // those at `events` in order.
  tiles: boolean;
  tileImage?: string;
  scroller?: string;
  frames: number;
  decode?: string;
  events: string[];
}

interface Result {
  first?: number;
  listArrived?: number | null;
  frames: number[];
  decode?: EventTimes;
  events: EventTimes[];
}

// In the page, once it has loaded: the plan's steps with the shared measurements, the result
// posted as one message.
const runPlanInPage = async (
  plan: Plan,
  m: {
    firstTiles: () => Promise<number>;
    scrollFrames: (a: readonly [string, number]) => Promise<number[]>;
    runEvent: (a: readonly [string, boolean]) => Promise<EventTimes>;
    decodeScript: (text: string) => string;
  },
): Promise<Result> => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const result: Partial<Result> = {};
  if (plan.tiles) result.first = await m.firstTiles();
  if (plan.tileImage) {
    result.listArrived = performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? null;
    window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] });
    while (!document.querySelector(plan.tileImage)) await frame();
  }
  result.frames = plan.scroller ? await m.scrollFrames([plan.scroller, plan.frames]) : [];
  const script = async (url: string) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    return response.text();
  };
  const texts = await Promise.all(plan.events.map(script));
  if (plan.decode) result.decode = await m.runEvent([m.decodeScript(await script(plan.decode)), false]);
  result.events = [];
  for (const text of texts) result.events.push(await m.runEvent([text, true]));
  return result as Result;
};

// The script the runner adds at document start: the bridge to the fake native side, the list's
// arrival mark, then the plan once the page has loaded. Page errors come back as messages too.
const pageScript = (plan: Plan) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  (${markListArrival.toString()})();
  const m = {
    firstTiles: ${firstTilesInPage.toString()},
    scrollFrames: ${scrollFramesInPage.toString()},
    runEvent: ${runEventInPage.toString()},
    decodeScript: ${decodeScript.toString()},
  };
  addEventListener("load", () =>
    (${runPlanInPage.toString()})(${JSON.stringify(plan)}, m).then(
      (result) => { post({ result }); done(); },
      (err) => post({ error: String(err && err.stack || err) }),
    ),
  );
})();`;

// Opens `url` in the runner with the plan's script and gives what the page posted.
async function runPage(runner: string, url: string, plan: Plan): Promise<Result> {
  const result = (await runInWebKit(runner, url, pageScript(plan), { software: true })).find((message) => message.result)?.result;
  if (!result) throw new Error(`${url} in WebKitGTK: no result`);
  return result as Result;
}

it("drop page with 10,000 files beside a plain page, in WebKitGTK", { timeout: 1_800_000 }, async () => {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner || !process.env.DISPLAY) {
    console.log(
      `WebKitGTK: not run: ${!runner ? "TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set" : "no X display (DISPLAY)"}; scripts/bench sets both`,
    );
    return;
  }
  const { native, server, urls, listEvent, addedEvent, useSize } = await startBenchShelf(async () => {
    throw new Error("the WebKitGTK run sends the page no events but its own");
  });
  const serve = (url: string, text: string) => {
    native.served.set(url, { type: "text/javascript", body: Buffer.from(text) });
    return url;
  };
  serve("/bench/event.js", listEvent);
  serve("/bench/added.js", addedEvent);
  try {
    const rounds = { empty: [] as Result[], plain: [] as Result[], drop: [] as Result[] };
    const loads: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      loads.push(machineLoad());
      rounds.empty.push(await runPage(runner, urls.empty, { tiles: false, scroller: "#e", frames: FRAMES, events: [] }));
      rounds.plain.push(await runPage(runner, urls.plain, { tiles: true, scroller: "#g", frames: FRAMES, events: [] }));
      rounds.drop.push(
        await runPage(runner, urls.drop, {
          tiles: true,
          tileImage: DROP_TILE_IMAGE,
          scroller: DROP_SCROLLER,
          frames: FRAMES,
          decode: "/bench/event.js",
          events: ["/bench/event.js", "/bench/added.js"],
        }),
      );
    }
    const sizeRounds: SizeRound[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      for (const size of SIZES) {
        const load = machineLoad();
        const { plain, static: floor, events: e } = useSize(size);
        const whole = serve(`/bench/whole-${size}.js`, e.wholeAdded);
        const patch = serve(`/bench/patch-${size}.js`, e.patchAdded);
        const staticRun = await runPage(runner, floor, { tiles: true, frames: 0, events: [] });
        const plainRun = await runPage(runner, plain, { tiles: true, frames: 0, events: [patch] });
        const dropRun = await runPage(runner, urls.drop, { tiles: true, tileImage: DROP_TILE_IMAGE, frames: 0, events: [whole, patch] });
        sizeRounds.push({
          size,
          load,
          whole: dropRun.events[0]!.total,
          patch: dropRun.events[1]!.total,
          plain: plainRun.events[0]!.total,
          firstPlain: plainRun.first!,
          firstStatic: staticRun.first!,
          firstDrop: dropRun.first!,
          listArrived: dropRun.listArrived ?? NaN,
        });
      }
    }
    const empty = roundsRow("empty scroller", rounds.empty);
    const plain = roundsRow("plain page", rounds.plain);
    const drop = roundsRow("drop page", rounds.drop);

    console.log(`WebKitGTK, medians of ${ROUNDS} rounds in turns (scrolling unthrottled; no heap figures: WebKit gives none)`);
    printRows([empty, plain, drop]);
    printFirstTiles(
      rounds.plain.map((r) => r.first!),
      rounds.drop.map((r) => r.first!),
      rounds.drop.map((r) => r.listArrived ?? NaN),
      loads,
    );
    console.log(
      `drop page scroll p95 ${ms(percentile(drop.frames, 95))} unthrottled, WebKitGTK has no CPU slow-down ` +
        `(this machine's floor ${ms(percentile(empty.frames, 95))})`,
    );
    const events = (pick: (r: Result) => EventTimes | undefined) => medianTimes(rounds.drop.map((r) => pick(r)!));
    printListEvents(
      events((r) => r.events[0]),
      events((r) => r.events[1]),
      events((r) => r.decode),
    );
    printSizeRounds("WebKitGTK", sizeRounds);
  } finally {
    await server.close();
  }
});
