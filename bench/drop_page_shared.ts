// What the drop page benchmarks in Chromium and in WebKitGTK share: the shelf of 10,000 stored
// files behind the fake native side, the plain page and the empty scroller beside it, the
// measurements as they run in the page, and the table they print.
//
// The functions marked "in the page" run in the browser, passed as source: they may use nothing
// from this module.
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, type PageServer, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { type Emit, FakeShelf, storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { eventScript } from "../frontend/tests/event_script.ts";

export const COUNT = 10_000;
export const FRAMES = 240;
// Each round opens every page once, in turns; the figures printed are the rounds' medians.
export const ROUNDS = 5;
export const VIEWPORT = { width: 608, height: 480 };
// Where the drop page's tiles scroll once the grid is expanded.
export const DROP_SCROLLER = ".expanded-grid__scroller";
export const DROP_TILE_IMAGE = ".expanded-grid__scroller .stored-file img";

const plainPage = `<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:13px sans-serif} #g{height:100vh;overflow:auto;display:grid;grid-template-columns:repeat(4,1fr);gap:4px}
.t{height:145px;display:flex;flex-direction:column} .t img{width:100%;height:95px;object-fit:cover}
</style></head><body><div id="g"></div><script type="module">
const records = await (await fetch("/bench/records.json")).json();
const g = document.getElementById("g");
for (const r of records) {
  const t = document.createElement("div"); t.className = "t";
  const img = document.createElement("img"); img.loading = "lazy"; img.src = r.src; img.alt = "";
  const name = document.createElement("span"); name.textContent = r.name;
  t.append(img, name); g.append(t);
}
</script></body></html>`;

const emptyPage = `<!doctype html><html><body style="margin:0"><div id="e" style="height:100vh;overflow:auto">
<div style="height:400000px"></div></div></body></html>`;

export interface BenchShelf {
  native: FakeNative;
  server: PageServer;
  shelf: FakeShelf;
  urls: { empty: string; plain: string; drop: string };
  // The script of one list event that renames every stored file.
  listEvent: string;
  // After it, the script of the list event of one file added, the shelf's everyday change.
  addedEvent: string;
}

// The page server with the shelf of COUNT files, the dark theme, and the plain and empty pages.
export async function startBenchShelf(emit: Emit): Promise<BenchShelf> {
  const native = new FakeNative(bridgeName);
  const server = await startPageServer(outDir, native);
  const shelf = new FakeShelf(native, emit);
  shelf.install();
  native.syncAnswers.set("get-theme", { result: "dark" });
  shelf.addMany("Tovik", COUNT);
  const records = shelf.files.map((f) => ({ name: f.name, src: storageUrl(f.path) }));
  native.served.set("/bench/records.json", { type: "application/json", body: Buffer.from(JSON.stringify(records)) });
  native.served.set("/bench/plain.html", { type: "text/html; charset=utf-8", body: Buffer.from(plainPage) });
  native.served.set("/bench/empty.html", { type: "text/html; charset=utf-8", body: Buffer.from(emptyPage) });
  const renamed = shelf.files.map((f, i) => ({ ...f, name: `renamed-${i}.png` }));
  const newest = shelf.files.reduce((t, f) => Math.max(t, f.createdAt), 0);
  const added = { ...shelf.files[0]!, name: "added.png", path: "storage/Tovik/added.png", createdAt: newest + 1 };
  return {
    native,
    server,
    shelf,
    urls: {
      empty: `${server.url}/bench/empty.html`,
      plain: `${server.url}/bench/plain.html`,
      drop: `${server.url}/drop_window/index.html`,
    },
    listEvent: eventScript("storage-changed", renamed),
    addedEvent: eventScript("storage-changed", [added, ...renamed]),
  };
}

// In the page, before its scripts: marks when the answer to the page's list request reaches the
// page, wrapping the bridge function set before it. The answer is JSON text, as the shell's is,
// and the page parses it; being long, it comes from the server, as the plain page's records do.
export const markListArrival = () => {
  const w = window as unknown as { __fakeNativeCall(fullName: string, args: unknown[]): Promise<string> };
  const call = w.__fakeNativeCall;
  w.__fakeNativeCall = (fullName, args) =>
    call(fullName, args)
      .then((reply) => (reply.startsWith("@") ? fetch(`/__tovik/answer/${reply.slice(1)}`).then((r) => r.text()) : reply))
      .then((answer) => {
        if (args[0] === "get-all-images-from-storag") performance.mark("bench-list-arrived");
        return answer;
      });
};

// In the page, once it has loaded: resolves when the first visible tile image is loaded and a
// frame has been painted after it, with the time since navigation start.
export const firstTilesInPage = () =>
  new Promise<number>((resolve) => {
    const check = () => {
      const img = document.querySelector<HTMLImageElement>("img");
      if (img && img.complete && img.naturalWidth > 0) requestAnimationFrame(() => resolve(performance.now()));
      else requestAnimationFrame(check);
    };
    check();
  });

// In the page: frame-to-frame times while the scroller moves 60 px every frame.
export const scrollFramesInPage = ([selector, frames]: readonly [string, number]) =>
  new Promise<number[]>((resolve) => {
    const scroller = document.querySelector(selector)!;
    const times: number[] = [];
    let last = performance.now();
    const step = (now: number) => {
      times.push(now - last);
      last = now;
      scroller.scrollTop += 60;
      if (times.length < frames) requestAnimationFrame(step);
      else resolve(times.slice(1));
    };
    requestAnimationFrame(step);
  });

// In the page: one event script as the native side sends it. The script is parsed and run
// (decode), the page patches its folders and React commits; the times end after the frame that
// shows it: `total` from the script's start, `page` from the page client's dispatch, which is
// the page's own part. Not `live`, nobody listens, which gives the decode alone.
export interface EventTimes {
  total: number;
  page: number;
}
export const runEventInPage = ([text, live]: readonly [string, boolean]) =>
  new Promise<EventTimes>((resolve) => {
    const dispatch = window.__tovikIPCDispatch;
    let dispatched = NaN;
    window.__tovikIPCDispatch =
      live && dispatch
        ? (message) => {
            dispatched = performance.now();
            dispatch(message);
          }
        : undefined;
    const start = performance.now();
    (0, eval)(text);
    window.__tovikIPCDispatch = dispatch;
    window.__tovikIPCPending = undefined;
    requestAnimationFrame(() =>
      setTimeout(() => {
        const end = performance.now();
        resolve({ total: end - start, page: end - dispatched });
      }),
    );
  });

// The scripts of the decode alone and of the event applied: they differ in a comment so that the
// second is compiled afresh too.
export const decodeScript = (listEvent: string) => `${listEvent}// decode`;

export interface Row {
  label: string;
  first?: number;
  // Absent where the browser gives no figure.
  heap?: { js: number; dom: number };
  frames: number[];
}

export const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
};
export const median = (values: number[]) => percentile(values, 50);

// One row for the rounds of a page: the medians of the first tiles and heaps, and the frames of
// every round together.
export function roundsRow(label: string, rounds: Omit<Row, "label">[]): Row {
  const first = rounds.flatMap((r) => (r.first === undefined ? [] : [r.first]));
  const heaps = rounds.flatMap((r) => (r.heap ? [r.heap] : []));
  return {
    label,
    first: first.length > 0 ? median(first) : undefined,
    heap: heaps.length > 0 ? { js: median(heaps.map((h) => h.js)), dom: median(heaps.map((h) => h.dom)) } : undefined,
    frames: rounds.flatMap((r) => r.frames),
  };
}

export const medianTimes = (rounds: EventTimes[]): EventTimes => ({
  total: median(rounds.map((t) => t.total)),
  page: median(rounds.map((t) => t.page)),
});

// The first tiles of each round, drop page beside plain page, the ratio of their medians, and when
// the drop page's list arrived before its first tiles.
export function printFirstTiles(plain: number[], drop: number[], listArrived: number[]): void {
  const each = (values: number[]) => values.map((v) => v.toFixed(0)).join(", ");
  console.log(
    `drop page / plain page (target at most 0.30): first tiles ${ratio(median(drop), median(plain))} ` +
      `(medians of ${drop.length} rounds in turns; each round drop ${each(drop)} / plain ${each(plain)} ms)`,
  );
  const arrived = median(listArrived);
  console.log(`drop page: the list reached the page at ${ms(arrived)}, the first tiles followed ${ms(median(drop) - arrived)} later`);
}

export const ms = (v: number) => `${v.toFixed(1)} ms`;
const mb = (v: number) => `${v.toFixed(1)} MB`;
export const ratio = (a: number, b: number) => (a / b).toFixed(2);

export function printRows(rows: Row[]): void {
  console.log(["", "first tiles", "JS heap", "DOM heap", "scroll p50", "p95", "p99"].join("\t"));
  for (const row of rows) {
    console.log(
      [
        row.label,
        row.first === undefined ? "-" : ms(row.first),
        row.heap ? mb(row.heap.js) : "-",
        row.heap ? mb(row.heap.dom) : "-",
        ms(percentile(row.frames, 50)),
        ms(percentile(row.frames, 95)),
        ms(percentile(row.frames, 99)),
      ].join("\t"),
    );
  }
}

// The list events' figures: the decode is the script's own (the native side's format), the
// page's part is what the target of 50 ms is for.
export function printListEvents(everyRecord: EventTimes, oneAdded: EventTimes, decode: EventTimes): void {
  console.log(
    `drop page: one ${COUNT}-record list event (target: the page's part under 50 ms), decode alone ${ms(decode.total)}; ` +
      `every record changed: the page's part ${ms(everyRecord.page)}, with the decode ${ms(everyRecord.total)}; ` +
      `one file added: the page's part ${ms(oneAdded.page)}, with the decode ${ms(oneAdded.total)}`,
  );
}
