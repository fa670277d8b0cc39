// What the photo-tile benchmarks in Chromium and WebKitGTK share: a shelf of 10,000 camera-sized
// JPEGs (12 MP, quality 90) on disk, made by photo_shelf, a process of its own; the drop page
// showing them through the program's tile path; the plain page showing the same files; the
// measurements as they run in the page; and the tables they print.
//
// The disk holds DISTINCT photos, each with real-photo detail so it is as large as a camera's
// (3-4 MB): the 10,000 names are hard links to them, which the browser cannot tell from 10,000
// files (every name has an address of its own). The drop page gets the listing the program
// answers with and its tiles' pictures from the storage addresses, served from the folder as the
// program serves them: once after the thumbnail cache made every tile copy (a shelf the user
// has opened before, the copies made by the cache's own code, one per photo, linked under the
// cache's name for each of its names), and once before any copy exists (the first-ever open,
// where the tiles fall back to the files themselves). The plain page's <img> tags load the files
// themselves. The folder is removed when the benchmark ends, also when it fails.
//
// The functions marked "in the page" run in the browser, passed as source: they may use nothing
// from this module.
import { execFile } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { FakeShelf, type StoredFile, storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { DROP_SCROLLER, emptyPage, plainPage } from "./drop_page_shared.ts";
import { machineLoad, median, percentile, printRatioRounds, ratioSummary } from "./rounds.ts";

export const PHOTOS = 10_000;
export const DISTINCT = 60;
export const ROUNDS = 5;
export const FRAMES = 240;

const shelfTool = fileURLToPath(new URL("../build/release/bench/photo_shelf", import.meta.url));
const run = async (...args: string[]) => (await promisify(execFile)(shelfTool, args, { maxBuffer: 256 * 1024 * 1024 })).stdout;

export interface PhotoShelf {
  urls: { empty: string; plain: string; drop: string };
  // What photo_shelf said it made.
  made: string[];
  // The drop page's listing from now on: with the tile copies, or before any was made.
  useCopies(copies: boolean): void;
  close(): Promise<void>;
}

// The photos in a fresh folder, their listings before and after the tile copies were made, and
// the page server with the shelf, the plain page and the empty scroller.
export async function startPhotoShelf(): Promise<PhotoShelf> {
  const root = await mkdtemp(path.join(tmpdir(), "tovik-photos-"));
  try {
    const made = [await run("make", root, String(PHOTOS), String(DISTINCT))];
    const bare = JSON.parse(await run("list", root)) as StoredFile[];
    made.push(await run("fit", root));
    const fitted = JSON.parse(await run("list", root)) as StoredFile[];
    if (fitted.length !== PHOTOS || !fitted.every((f) => f.thumbnailPath) || bare.some((f) => f.thumbnailPath)) {
      throw new Error(`photo_shelf: ${fitted.length} stored files, expected ${PHOTOS} with tile copies after fitting only`);
    }
    const native = new FakeNative(bridgeName);
    native.storageRoot = root;
    const server = await startPageServer(outDir, native);
    const shelf = new FakeShelf(native, async () => {
      throw new Error("the photo benchmarks send the page no events");
    });
    shelf.install();
    native.syncAnswers.set("get-theme", { result: "dark" });
    const records = fitted.map((f) => ({ name: f.name, path: f.path, src: storageUrl(f.path) }));
    native.served.set("/bench/records-photos.json", { type: "application/json", body: Buffer.from(JSON.stringify(records)) });
    native.served.set("/bench/plain.html", { type: "text/html; charset=utf-8", body: Buffer.from(plainPage) });
    native.served.set("/bench/empty.html", { type: "text/html; charset=utf-8", body: Buffer.from(emptyPage) });
    return {
      urls: {
        empty: `${server.url}/bench/empty.html`,
        plain: `${server.url}/bench/plain.html?n=photos`,
        drop: `${server.url}/drop_window/index.html`,
      },
      made: made.map((m) => m.trim()),
      useCopies: (copies) => {
        shelf.files = copies ? fitted : bare;
      },
      close: async () => {
        await server.close();
        await rm(root, { recursive: true, force: true });
      },
    };
  } catch (err) {
    await rm(root, { recursive: true, force: true });
    throw err;
  }
}

// When the page's first tiles were on screen, and where the time went, in ms from navigation
// start: the list (the drop page's answer, the plain page's records) reached the page, the last
// of the tiles' pictures was served, all had loaded, all were decoded, and the frame after.
export interface TileTimes {
  listArrived: number;
  served: number;
  loaded: number;
  decoded: number;
  painted: number;
}

// In the page, once it has loaded: resolves when every tile picture on screen (at least one) has
// loaded and is decoded and a frame has been painted after it.
export const photoTilesInPage = () =>
  new Promise<TileTimes>((resolve) => {
    const onScreen = () =>
      [...document.images].filter((img) => {
        if (!img.getAttribute("src")) return false;
        const r = img.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
      });
    const entry = (name: string) => performance.getEntriesByName(name).at(-1) as PerformanceResourceTiming | undefined;
    const check = () => {
      const images = onScreen();
      if (images.length === 0 || !images.every((img) => img.complete && img.naturalWidth > 0)) {
        requestAnimationFrame(check);
        return;
      }
      const loaded = performance.now();
      void Promise.all(images.map((img) => img.decode().catch(() => undefined))).then(() => {
        const decoded = performance.now();
        requestAnimationFrame(() =>
          setTimeout(() => {
            const records = performance.getEntriesByType("resource").find((e) => e.name.includes("/bench/records-")) as
              | PerformanceResourceTiming
              | undefined;
            resolve({
              listArrived: performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? records?.responseEnd ?? NaN,
              served: Math.max(...images.map((img) => entry(img.currentSrc)?.responseEnd ?? NaN)),
              loaded,
              decoded,
              painted: performance.now(),
            });
          }),
        );
      });
    };
    check();
  });

// In the page, before its scripts: room for the timing of every picture it loads.
export const roomForTimings = () => performance.setResourceTimingBufferSize(100_000);

// One round: the first tiles of each page and the scroll frames of each, with the load.
export interface PhotoRound {
  load: number;
  plain: TileTimes;
  fitted: TileTimes;
  bare: TileTimes;
  frames: { empty: number[]; plain: number[]; fitted: number[]; bare: number[] };
}

// The pages a round opens, and the element each one scrolls.
export const SCROLLERS = { empty: "#e", plain: "#g", drop: DROP_SCROLLER } as const;
export type PhotoPage = keyof typeof SCROLLERS;

// What opening a page gave: its first tiles (none for the empty scroller) and its scroll frames
// (none where the page is not scrolled).
export interface Opened {
  tiles?: TileTimes;
  frames: number[];
}

// ROUNDS rounds, each opening the empty scroller, the plain page, the drop page with the tile
// copies made before and the drop page before any copy exists, in turns; `open` opens one page
// in the engine and measures it (the drop page's grid expanded before scrolling).
export async function photoRounds(shelf: PhotoShelf, open: (page: PhotoPage, url: string) => Promise<Opened>): Promise<PhotoRound[]> {
  const rounds: PhotoRound[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const load = machineLoad();
    const empty = await open("empty", shelf.urls.empty);
    const plain = await open("plain", shelf.urls.plain);
    shelf.useCopies(true);
    const fitted = await open("drop", shelf.urls.drop);
    shelf.useCopies(false);
    const bare = await open("drop", shelf.urls.drop);
    rounds.push({
      load,
      plain: plain.tiles!,
      fitted: fitted.tiles!,
      bare: bare.tiles!,
      frames: { empty: empty.frames, plain: plain.frames, fitted: fitted.frames, bare: bare.frames },
    });
  }
  return rounds;
}

const ms = (v: number) => `${v.toFixed(1)} ms`;

// Each round's figures with its load, then the medians of the rounds' ratios with their ranges,
// and where each page's time went.
export function printPhotoRounds(engine: string, scrolling: string, made: string[], rounds: PhotoRound[]): void {
  console.log(`${engine}: ${PHOTOS.toLocaleString("en")} photo tiles; ${made.join("; ")}`);
  const loads = rounds.map((r) => r.load);
  const painted = (pick: (r: PhotoRound) => TileTimes) => rounds.map((r) => pick(r).painted);
  const fitted = printRatioRounds("first tiles, drop page (copies made before) / plain page,", painted((r) => r.fitted), painted((r) => r.plain), loads);
  const bare = printRatioRounds("first tiles, drop page (first-ever open, no copies) / plain page,", painted((r) => r.bare), painted((r) => r.plain), loads);
  console.log(`${engine}: first tiles, drop page / plain page (target at most 0.30): copies made before ${ratioSummary(fitted)}; first-ever open ${ratioSummary(bare)}`);

  console.log(["", "list arrived", "pictures served", "loaded", "decoded", "painted"].join("\t"));
  for (const [label, pick] of [
    ["plain page", (r: PhotoRound) => r.plain],
    ["drop page, copies", (r: PhotoRound) => r.fitted],
    ["drop page, no copies", (r: PhotoRound) => r.bare],
  ] as const) {
    const step = (key: keyof TileTimes) => ms(median(rounds.map((r) => pick(r)[key])));
    console.log([label, step("listArrived"), step("served"), step("loaded"), step("decoded"), step("painted")].join("\t"));
  }

  const p95 = (pick: (r: PhotoRound) => number[]) => rounds.map((r) => percentile(pick(r), 95));
  const floor = p95((r) => r.frames.empty);
  const scroll = printRatioRounds(`scroll p95 ${scrolling}, drop page (copies) / empty scroller,`, p95((r) => r.frames.fitted), floor, loads);
  const scrollBare = printRatioRounds(`scroll p95 ${scrolling}, drop page (no copies) / empty scroller,`, p95((r) => r.frames.bare), floor, loads);
  const scrolledPlain = rounds.every((r) => r.frames.plain.length > 0);
  const scrollPlain = scrolledPlain ? printRatioRounds(`scroll p95 ${scrolling}, plain page / empty scroller,`, p95((r) => r.frames.plain), floor, loads) : [];
  console.log(
    `${engine}: scroll p95 / the machine's frame floor (target at most 2): drop page with copies ${ratioSummary(scroll)}; ` +
      `first-ever open ${ratioSummary(scrollBare)}` +
      (scrolledPlain ? `; plain page ${ratioSummary(scrollPlain)}` : ""),
  );
}
