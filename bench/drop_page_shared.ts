// What the drop page benchmarks in Chromium and in WebKitGTK share: the shelf of 10,000 stored
// files behind the fake native side (and of 1,000 and 50,000 for the list events), the plain
// page and the empty scroller beside it, the measurements as they run in the page, and the
// tables they print.
//
// The functions marked "in the page" run in the browser, passed as source: they may use nothing
// from this module.
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, type PageServer, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { type Emit, FakeShelf, storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { eventScript } from "../frontend/tests/event_script.ts";
import { median, percentile, printRatioRounds, ratioSummary } from "./rounds.ts";

export const COUNT = 10_000;
// The shelf sizes the list events are measured at.
export const SIZES = [1_000, 10_000, 50_000];
export const FRAMES = 240;
// Each round opens every page once, in turns; the figures printed are the rounds' medians.
export const ROUNDS = 5;
export const VIEWPORT = { width: 608, height: 480 };
// Where the drop page's tiles scroll once the grid is expanded.
export const DROP_SCROLLER = ".expanded-grid__scroller";
export const DROP_TILE_IMAGE = ".expanded-grid__scroller .stored-file img";

// The plain page shows the records of its address's fragment (a shelf size) and takes a list
// patch as the least a page must do for it: a tile in or out at its place.
export const plainPage = `<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:13px sans-serif} #g{height:100vh;overflow:auto;display:grid;grid-template-columns:repeat(4,1fr);gap:4px}
.t{height:145px;display:flex;flex-direction:column} .t img{width:100%;height:95px;object-fit:cover}
</style></head><body><div id="g"></div><script type="module">
const records = await (await fetch("/bench/records-" + (new URLSearchParams(location.search).get("n") || "${COUNT}") + ".json")).json();
const g = document.getElementById("g");
const tile = (r) => {
  const t = document.createElement("div"); t.className = "t"; t.dataset.path = r.path;
  const img = document.createElement("img"); img.loading = "lazy"; img.src = r.src; img.alt = "";
  const name = document.createElement("span"); name.textContent = r.name;
  t.append(img, name); return t;
};
for (const r of records) g.append(tile(r));
window.__tovikIPCDispatch = (m) => {
  const patch = m.a[0];
  for (const path of patch.removed) g.querySelector('[data-path="' + CSS.escape(path) + '"]')?.remove();
  for (const c of patch.changed) g.insertBefore(tile({ ...c.file, src: "/__tovik/storage/" + c.file.path }), g.children[c.at] ?? null);
};
</script></body></html>`;

// The floor of any page: the plain page's first screen (four rows of its four columns) written
// into its markup, with no script, so nothing runs before its tiles load.
const FIRST_SCREEN = 16;
export const staticPage = (records: readonly { name: string; src: string }[]) => `<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;font:13px sans-serif} #g{height:100vh;overflow:auto;display:grid;grid-template-columns:repeat(4,1fr);gap:4px}
.t{height:145px;display:flex;flex-direction:column} .t img{width:100%;height:95px;object-fit:cover}
</style></head><body><div id="g">${records
  .slice(0, FIRST_SCREEN)
  .map((r) => `<div class="t"><img src="${r.src}" alt=""><span>${r.name}</span></div>`)
  .join("")}</div></body></html>`;

export const emptyPage = `<!doctype html><html><body style="margin:0"><div id="e" style="height:100vh;overflow:auto">
<div style="height:400000px"></div></div></body></html>`;

// The list event scripts of a shelf of one size, as the native side sends them: the first event
// after the page's list request is the whole list, the next ones patches numbered after it.
export interface SizeEvents {
  // One file added, sent whole, as every list event was before patches.
  wholeAdded: string;
  // After it, one more file added, as a patch.
  patchAdded: string;
}

export interface BenchShelf {
  native: FakeNative;
  server: PageServer;
  shelf: FakeShelf;
  urls: { empty: string; plain: string; drop: string };
  // The script of one whole list event that renames every stored file.
  listEvent: string;
  // After it, the script of the list event of one file added, the shelf's everyday change.
  addedEvent: string;
  // Sets the shelf to its first `size` files, and gives the plain page of that size, the static
  // page of its first screen and the list events.
  useSize(size: number): { plain: string; static: string; events: SizeEvents };
}

// The page server with the shelf of COUNT files (of up to the largest size, for the list
// events), the dark theme, and the plain and empty pages.
export async function startBenchShelf(emit: Emit): Promise<BenchShelf> {
  const native = new FakeNative(bridgeName);
  const server = await startPageServer(outDir, native);
  const shelf = new FakeShelf(native, emit);
  shelf.install();
  native.syncAnswers.set("get-theme", { result: "dark" });
  shelf.addMany("Tovik", Math.max(COUNT, ...SIZES));
  const all = shelf.files;
  const records = (files: typeof all) => files.map((f) => ({ name: f.name, path: f.path, src: storageUrl(f.path) }));
  for (const size of new Set([COUNT, ...SIZES])) {
    native.served.set(`/bench/records-${size}.json`, { type: "application/json", body: Buffer.from(JSON.stringify(records(all.slice(0, size)))) });
  }
  native.served.set("/bench/plain.html", { type: "text/html; charset=utf-8", body: Buffer.from(plainPage) });
  native.served.set("/bench/static.html", { type: "text/html; charset=utf-8", body: Buffer.from(staticPage(records(all))) });
  native.served.set("/bench/empty.html", { type: "text/html; charset=utf-8", body: Buffer.from(emptyPage) });
  const newest = all.reduce((t, f) => Math.max(t, f.createdAt), 0);
  const added = (name: string, createdAt: number) => ({ ...all[0]!, name, path: `storage/Tovik/${name}`, createdAt });
  const patchAdding = (name: string, createdAt: number) => ({ removed: [], changed: [{ at: 0, file: added(name, createdAt) }] });
  const useSize = (size: number) => {
    shelf.files = all.slice(0, size);
    return {
      plain: `${server.url}/bench/plain.html?n=${size}`,
      static: `${server.url}/bench/static.html`,
      events: {
        wholeAdded: eventScript("storage-changed", [added("added-1.png", newest + 1), ...shelf.files], 1),
        patchAdded: eventScript("storage-changed", patchAdding("added-2.png", newest + 2), 2),
      },
    };
  };
  useSize(COUNT);
  const renamed = shelf.files.map((f, i) => ({ ...f, name: `renamed-${i}.png` }));
  return {
    native,
    server,
    shelf,
    urls: {
      empty: `${server.url}/bench/empty.html`,
      plain: `${server.url}/bench/plain.html?n=${COUNT}`,
      drop: `${server.url}/drop_window/index.html`,
    },
    listEvent: eventScript("storage-changed", renamed, 1),
    addedEvent: eventScript("storage-changed", patchAdding("added.png", newest + 1), 2),
    useSize,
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

// The first tiles of each round, drop page beside plain page, with the round's load; the median
// of the rounds' ratios with their range; and when the drop page's list arrived before its first
// tiles.
export function printFirstTiles(plain: number[], drop: number[], listArrived: number[], loads: number[]): void {
  const ratios = printRatioRounds("first tiles, drop page / plain page,", drop, plain, loads);
  console.log(`drop page / plain page (target at most 0.30): first tiles ${ratioSummary(ratios)} in turns`);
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

// The list events' figures at COUNT records, from the script's start to the frame after it.
export function printListEvents(everyRecord: EventTimes, oneAdded: EventTimes, decode: EventTimes): void {
  console.log(
    `drop page: ${COUNT}-record list events, from the script's arrival to the frame that shows it: ` +
      `every record changed (whole list) ${ms(everyRecord.total)}, of which the decode alone ${ms(decode.total)}; ` +
      `one file added (patch) ${ms(oneAdded.total)}, the page's part ${ms(oneAdded.page)}`,
  );
}

// One round of one shelf size: the one-file change sent whole and as a patch on the drop page,
// the patch on the plain page, and the machine's load when the round started.
export interface SizeRound {
  size: number;
  load: number;
  whole: number;
  patch: number;
  plain: number;
  // The first tiles of the plain page, of the static page and of the drop page at this size,
  // and when the drop page's list arrived, from navigation start.
  firstPlain: number;
  firstStatic: number;
  firstDrop: number;
  listArrived: number;
}

// Per size: each round with its load, then the median of the rounds' ratios of the patch on
// the drop page to the plain page's, with their range (target: the drop page's patch under
// 50 ms whole, and its cost flat across sizes).
export function printSizeRounds(engine: string, rounds: SizeRound[]): void {
  console.log(`${engine}: one file added, from the script's arrival to the frame that shows it (target under 50 ms)`);
  console.log(["size", "round", "load", "whole list", "patch", "plain page", "patch / plain"].join("\t"));
  for (const size of SIZES) {
    const mine = rounds.filter((r) => r.size === size);
    mine.forEach((r, i) =>
      console.log([size, i + 1, r.load.toFixed(1), ms(r.whole), ms(r.patch), ms(r.plain), ratio(r.patch, r.plain)].join("\t")),
    );
    const ratios = mine.map((r) => r.patch / r.plain);
    const patches = mine.map((r) => r.patch);
    console.log(
      `${size} records: patch ${ms(median(patches))} (${ms(Math.min(...patches))}–${ms(Math.max(...patches))}), ` +
        `whole list ${ms(median(mine.map((r) => r.whole)))}; patch / plain page ${ratioSummary(ratios)} in turns`,
    );
  }
  printFirstTilesBySize(engine, rounds);
}

// Per size: each round's first tiles of the pages with its load, then the median of the rounds'
// ratios with their range (target: the drop page at most 0.3 of the plain page), the static
// page's beside it (what no page can go under), and where the drop page's time went: before its
// list arrived, and after.
function printFirstTilesBySize(engine: string, rounds: SizeRound[]): void {
  console.log(`${engine}: first tiles from navigation start, drop page beside the plain page (target at most 0.30) and the static page`);
  console.log(["size", "round", "load", "plain page", "static page", "drop page", "list arrived", "drop / plain", "static / plain"].join("\t"));
  for (const size of SIZES) {
    const mine = rounds.filter((r) => r.size === size);
    mine.forEach((r, i) =>
      console.log(
        [
          size,
          i + 1,
          r.load.toFixed(1),
          ms(r.firstPlain),
          ms(r.firstStatic),
          ms(r.firstDrop),
          ms(r.listArrived),
          ratio(r.firstDrop, r.firstPlain),
          ratio(r.firstStatic, r.firstPlain),
        ].join("\t"),
      ),
    );
    const ratios = mine.map((r) => r.firstDrop / r.firstPlain);
    const floors = mine.map((r) => r.firstStatic / r.firstPlain);
    const arrived = median(mine.map((r) => r.listArrived));
    const first = median(mine.map((r) => r.firstDrop));
    console.log(
      `${size} records: first tiles drop / plain ${ratioSummary(ratios)} in turns, static / plain ${ratioSummary(floors)}; ` +
        `drop page ${ms(first)}, static page ${ms(median(mine.map((r) => r.firstStatic)))}: ` +
        `the list arrived at ${ms(arrived)}, the tiles ${ms(first - arrived)} after it`,
    );
  }
}
