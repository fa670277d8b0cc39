// The PDF editor in WebKitGTK beside the viewer pdfjs-dist ships (its PDFViewer component with its
// own style sheet, on a page of its own), the same 500-page PDF made by code in both, each page
// opened by webkit_page_runner (TOVIK_WEBKIT_RUNNER) in a fresh 1100x760 web view:
//  - the time from navigation to the first page drawn;
//  - the web process's memory (proportional set size) after scrolling through every page: the
//    editor's pages panel, whose thumbnails draw as they come near, and the viewer's pages.
// Runs alternate between the two (TOVIK_BENCH_RUNS of each), each round printed with the load, and
// each figure is the median of the rounds' ratios with their range.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { it } from "vitest";
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { acceptSends, answerPageStart } from "../frontend/tests/browser/fake_settings.ts";
import { FakeNative, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { makePdf } from "../frontend/tests/pdf_fixtures.ts";
import { eventScript } from "../frontend/tests/event_script.ts";
import { installFetchBridge, runInWebKit, scriptPrelude } from "../frontend/tests/webkit_runner.ts";
import { machineLoad, median, printRatioRounds, ratioSummary } from "./rounds.ts";

const PAGES = 500;
// One run of each by default: scrolling the viewer through 500 pages takes minutes here.
const RUNS = Number(process.env.TOVIK_BENCH_RUNS ?? 5);
const RUN_TIMEOUT_S = 600;
// Frames a scroll step rests before the next one: long enough for what came into view to start
// drawing, the same for both pages.
const STEP_FRAMES = 3;
const SIZE = { width: 1100, height: 760 };
const dist = path.resolve(import.meta.dirname, "../frontend/node_modules/pdfjs-dist");
const file = { name: "long.pdf", path: "storage/Work/long.pdf", folder: "Work" };

// pdfjs-dist's viewer as its components are meant to be used: the library, the event bus, the
// link service and PDFViewer over an absolutely placed container, at the page width.
const viewerPage = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/bench/pdfjs-dist/web/pdf_viewer.css">
<style>body{margin:0} #viewerContainer{position:absolute;inset:0;overflow:auto;background:#ccc}</style>
</head><body><div id="viewerContainer"><div id="viewer" class="pdfViewer"></div></div>
<script type="module">
import * as pdfjsLib from "/bench/pdfjs-dist/build/pdf.min.mjs";
globalThis.pdfjsLib = pdfjsLib;
const { EventBus, PDFLinkService, PDFViewer } = await import("/bench/pdfjs-dist/web/pdf_viewer.mjs");
pdfjsLib.GlobalWorkerOptions.workerSrc = "/bench/pdfjs-dist/build/pdf.worker.min.mjs";
const container = document.getElementById("viewerContainer");
const eventBus = new EventBus();
const linkService = new PDFLinkService({ eventBus });
const viewer = new PDFViewer({ container, eventBus, linkService });
linkService.setViewer(viewer);
eventBus.on("pagesinit", () => { viewer.currentScaleValue = "page-width"; });
const pdf = await pdfjsLib.getDocument({
  url: "${storageUrl(file.path)}",
  cMapUrl: "/bench/pdfjs-dist/cmaps/", standardFontDataUrl: "/bench/pdfjs-dist/standard_fonts/",
  wasmUrl: "/bench/pdfjs-dist/wasm/", iccUrl: "/bench/pdfjs-dist/iccs/",
}).promise;
viewer.setDocument(pdf);
linkService.setDocument(pdf, null);
</script></body></html>`;

interface Plan {
  // The editor gets its file as the native side hands it over to a window it has just made: the
  // script that delivers it runs once the document has started, so the message waits for the page
  // client.
  editor: boolean;
  scroller: string;
  stepFrames: number;
  // How many views one scroll step moves.
  stepViews: number;
}

// In the page: waits for page 1 drawn, then scrolls `scroller` to its end a view at a time, asks
// the native side for the memory figure and posts both.
const planInPage = async (plan: Plan) => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const call = (channel: string) =>
    (window as unknown as { __fakeNativeCall(n: string, a: unknown[]): Promise<string> }).__fakeNativeCall(
      `${(window as unknown as { __benchBridge: string }).__benchBridge}.Invoke`,
      [channel, []],
    );
  while (!document.querySelector('.pdfViewer .page[data-page-number="1"][data-loaded]')) await frame();
  await frame();
  const first = performance.now();
  const scroller = document.querySelector(plan.scroller)!;
  for (let guard = 0; guard < 5000; guard++) {
    const before = scroller.scrollTop;
    scroller.scrollTop += scroller.clientHeight * plan.stepViews;
    for (let wait = 0; wait < plan.stepFrames; wait++) await frame();
    if (scroller.scrollTop === before) break;
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const memory = JSON.parse(await call("bench-memory")).value.v as number;
  return { first, memory };
};

const pageScript = (plan: Plan) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  window.__benchBridge = ${JSON.stringify(bridgeName)};
  if (${JSON.stringify(plan.editor)}) setTimeout(() => { ${eventScript("editor-data", { file, kind: "pdf" })} });
  addEventListener("load", () =>
    (${planInPage.toString()})(${JSON.stringify(plan)}).then(
      (result) => { post({ result }); done(); },
      (err) => post({ error: String(err && err.stack || err) }),
    ),
  );
})();`;

// The proportional set size in KiB of the web processes started under this process.
function webProcessesPss(): number {
  let total = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      let pid = Number(entry);
      let ours = false;
      for (let hops = 0; hops < 8 && pid > 1 && !ours; hops++) {
        pid = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]);
        ours = pid === process.pid;
      }
      if (!ours) continue;
      total += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${entry}/smaps_rollup`, "utf8"))![1]);
    } catch {
      // A process that ended meanwhile.
    }
  }
  return total;
}

it(`PDF editor with a ${PAGES}-page PDF beside pdfjs-dist's viewer, in WebKitGTK`, { timeout: 1_800_000 }, async () => {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner || !process.env.DISPLAY) {
    console.log(
      `WebKitGTK: not run: ${!runner ? "TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set" : "no X display (DISPLAY)"}; scripts/bench sets both`,
    );
    return;
  }
  const native = new FakeNative(bridgeName);
  const server = await startPageServer(outDir, native);
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty");
  native.syncAnswers.set("get-theme", { result: "light" });
  native.handlers.set("bench-memory", () => webProcessesPss());
  native.served.set(storageUrl(file.path), { type: "application/pdf", body: makePdf(Array.from({ length: PAGES }, () => ({}))) });
  native.served.set("/bench/viewer.html", { type: "text/html; charset=utf-8", body: Buffer.from(viewerPage) });
  const types: Record<string, string> = { ".mjs": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".wasm": "application/wasm" };
  for (const rel of execFileSync("find", ["build", "web", "cmaps", "standard_fonts", "wasm", "iccs", "-type", "f"], { cwd: dist, encoding: "utf8" }).split("\n").filter(Boolean)) {
    native.served.set(`/bench/pdfjs-dist/${rel}`, { type: types[path.extname(rel)] ?? "application/octet-stream", body: readFileSync(path.join(dist, rel)) });
  }
  // The panel a view at a time, so that every thumbnail comes near; the viewer's far longer pages
  // several views at a time, so that every page still passes through the view.
  const editorPlan: Plan = { editor: true, scroller: ".pages-panel", stepFrames: STEP_FRAMES, stepViews: 1 };
  const viewerPlan: Plan = { editor: false, scroller: "#viewerContainer", stepFrames: STEP_FRAMES, stepViews: 2 };
  const run = async (url: string, plan: Plan) => {
    const result = (await runInWebKit(runner, url, pageScript(plan), { size: SIZE, timeoutSeconds: RUN_TIMEOUT_S })).find((m) => m.result)?.result;
    if (!result) throw new Error(`${url} in WebKitGTK: no result`);
    return result as { first: number; memory: number };
  };
  try {
    const editor: { first: number; memory: number }[] = [];
    const viewer: { first: number; memory: number }[] = [];
    const loads: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      loads.push(machineLoad());
      viewer.push(await run(`${server.url}/bench/viewer.html`, viewerPlan));
      editor.push(await run(`${server.url}/editor_window/index.html`, editorPlan));
    }
    const figure = (list: { first: number; memory: number }[]) => ({
      first: median(list.map((r) => r.first)),
      memory: median(list.map((r) => r.memory)),
    });
    const ours = figure(editor);
    const theirs = figure(viewer);
    console.log(`WebKitGTK, ${PAGES}-page PDF, ${RUNS} rounds in turns`);
    const first = printRatioRounds("first page drawn, editor / viewer,", editor.map((r) => r.first), viewer.map((r) => r.first), loads);
    const memory = editor.map((r, i) => r.memory / viewer[i]!.memory);
    console.log(`                           first page drawn   web process after scrolling every page (medians)`);
    console.log(`pdfjs-dist's viewer        ${theirs.first.toFixed(0).padStart(8)} ms   ${(theirs.memory / 1024).toFixed(1).padStart(8)} MiB`);
    console.log(`PDF editor (pages panel)   ${ours.first.toFixed(0).padStart(8)} ms   ${(ours.memory / 1024).toFixed(1).padStart(8)} MiB`);
    console.log(`editor / viewer: first page ${ratioSummary(first)} (target at most 1.10), memory ${ratioSummary(memory)} (target at most 1.20)`);
  } finally {
    await server.close();
  }
});
