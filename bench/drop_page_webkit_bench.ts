// The drop page benchmark of drop_page_bench.ts in WebKitGTK, the engine the program runs its
// pages in: the same shelf, pages and in-page measurements, each page opened by
// webkit_page_runner (TOVIK_WEBKIT_RUNNER) in a fresh 608x480 web view on the X display.
//  - Scrolling runs unthrottled: WebKitGTK has no CPU slow-down to set.
//  - No heap figures: WebKit gives the page none (performance.memory is Chromium's own), and its
//    inspector's memory figures are reachable only through the remote inspector protocol, which
//    this benchmark does not speak.
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { it } from "vitest";
import {
  COUNT,
  DROP_SCROLLER,
  DROP_TILE_IMAGE,
  decodeScript,
  FRAMES,
  firstTilesInPage,
  installFetchBridge,
  markListArrival,
  ms,
  percentile,
  printRows,
  type Row,
  ratio,
  runEventInPage,
  scrollFramesInPage,
  startBenchShelf,
} from "./drop_page_shared.ts";

const RUNNER_TIMEOUT_S = 120;

interface Plan {
  // Measure the first tiles, then scroll `scroller`; the drop page expands its grid first and
  // applies the list event from `eventUrl` after.
  tiles: boolean;
  scroller: string;
  frames: number;
  drop?: { tileImage: string; eventUrl: string };
}

interface Result {
  first?: number;
  listArrived?: number | null;
  frames: number[];
  decode?: number;
  applied?: number;
}

// In the page, once it has loaded: the plan's steps with the shared measurements, the result
// posted as one message.
const runPlanInPage = async (
  plan: Plan,
  m: {
    firstTiles: () => Promise<number>;
    scrollFrames: (a: readonly [string, number]) => Promise<number[]>;
    runEvent: (a: readonly [string, boolean]) => Promise<number>;
    decodeScript: (text: string) => string;
  },
): Promise<Result> => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const result: Partial<Result> = {};
  if (plan.tiles) result.first = await m.firstTiles();
  if (plan.drop) {
    result.listArrived = performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? null;
    window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] });
    while (!document.querySelector(plan.drop.tileImage)) await frame();
  }
  result.frames = await m.scrollFrames([plan.scroller, plan.frames]);
  if (plan.drop) {
    const response = await fetch(plan.drop.eventUrl);
    if (!response.ok) throw new Error(`${plan.drop.eventUrl}: ${response.status}`);
    const text = await response.text();
    result.decode = await m.runEvent([m.decodeScript(text), false]);
    result.applied = await m.runEvent([text, true]);
  }
  return result as Result;
};

// The script the runner adds at document start: the bridge to the fake native side, the list's
// arrival mark, then the plan once the page has loaded. Page errors come back as messages too.
const pageScript = (plan: Plan) => `(() => {
  const post = (message) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(message));
  addEventListener("error", (e) => post({ error: String(e.message) }));
  addEventListener("unhandledrejection", (e) => post({ error: String(e.reason) }));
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
      (result) => { post({ result }); window.webkit.messageHandlers.bench.postMessage("done"); },
      (err) => post({ error: String(err && err.stack || err) }),
    ),
  );
})();`;

// Opens `url` in the runner with the plan's script and gives what the page posted.
async function runPage(runner: string, dir: string, url: string, plan: Plan): Promise<Result> {
  const scriptFile = path.join(dir, "page.js");
  await writeFile(scriptFile, pageScript(plan));
  const child = spawn(runner, [url, scriptFile, String(RUNNER_TIMEOUT_S)], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stdout.setEncoding("utf8").on("data", (d: string) => (out += d));
  child.stderr.setEncoding("utf8").on("data", (d: string) => (err += d));
  const status = await new Promise<number | null>((resolve, reject) => {
    child.on("error", reject);
    child.on("close", resolve);
  });
  const messages = out
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line) as { result?: Result; error?: string });
  const errors = messages.flatMap((message) => (message.error ? [message.error] : []));
  const result = messages.find((message) => message.result)?.result;
  if (status !== 0 || errors.length > 0 || !result) {
    throw new Error(`${url} in WebKitGTK (status ${status}): ${[...errors, err.trim()].filter(Boolean).join("; ")}`);
  }
  return result;
}

it("drop page with 10,000 files beside a plain page, in WebKitGTK", { timeout: 600_000 }, async () => {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner || !process.env.DISPLAY) {
    console.log(
      `WebKitGTK: not run: ${!runner ? "TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set" : "no X display (DISPLAY)"}; scripts/bench sets both`,
    );
    return;
  }
  const { native, server, urls, listEvent } = await startBenchShelf(async () => {
    throw new Error("the WebKitGTK run sends the page no events but its own");
  });
  native.served.set("/bench/event.js", { type: "text/javascript", body: Buffer.from(listEvent) });
  const dir = await mkdtemp(path.join(tmpdir(), "tovik-webkit-bench-"));
  try {
    const empty = await runPage(runner, dir, urls.empty, { tiles: false, scroller: "#e", frames: FRAMES });
    const plain = await runPage(runner, dir, urls.plain, { tiles: true, scroller: "#g", frames: FRAMES });
    const drop = await runPage(runner, dir, urls.drop, {
      tiles: true,
      scroller: DROP_SCROLLER,
      frames: FRAMES,
      drop: { tileImage: DROP_TILE_IMAGE, eventUrl: "/bench/event.js" },
    });
    const row = (label: string, r: Result): Row => ({ label, first: r.first, frames: r.frames });

    console.log("WebKitGTK (scrolling unthrottled; no heap figures: WebKit gives none)");
    printRows([row("empty scroller", empty), row("plain page", plain), row("drop page", drop)]);
    console.log(`drop page / plain page (target at most 0.30): first tiles ${ratio(drop.first!, plain.first!)}`);
    const listArrived = drop.listArrived ?? NaN;
    console.log(`drop page: the list reached the page at ${ms(listArrived)}, the first tiles followed ${ms(drop.first! - listArrived)} later`);
    console.log(
      `drop page scroll p95 ${ms(percentile(drop.frames, 95))} unthrottled, WebKitGTK has no CPU slow-down ` +
        `(this machine's floor ${ms(percentile(empty.frames, 95))})`,
    );
    console.log(`drop page: one ${COUNT}-record list event applied in ${ms(drop.applied!)} (decode alone ${ms(drop.decode!)})`);
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
});
