// The drop page with 10,000 stored files in headless Chromium, beside a plain page that renders
// 10,000 tile elements with lazy images from the same records: first tiles on screen, JS heap,
// scroll frame times at 4x CPU slow-down, and one 10,000-record list event applied.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { type CDPSession, chromium, type Page } from "playwright-core";
import { it } from "vitest";
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { FakeShelf, storageUrl } from "../frontend/tests/browser/fake_shelf.ts";

const COUNT = 10_000;
const FRAMES = 240;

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

// Resolves when the first visible tile image is loaded and a frame has been painted after it.
async function firstTiles(page: Page, url: string): Promise<number> {
  await page.goto(url);
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const check = () => {
          const img = document.querySelector<HTMLImageElement>("img");
          if (img && img.complete && img.naturalWidth > 0) requestAnimationFrame(() => resolve(performance.now()));
          else requestAnimationFrame(check);
        };
        check();
      }),
  );
}

async function heapMB(cdp: CDPSession): Promise<number> {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize / 1024 / 1024;
}

// Frame-to-frame times while the scroller moves 60 px every frame.
async function scrollFrames(page: Page, selector: string): Promise<number[]> {
  return page.evaluate(
    ([sel, frames]) =>
      new Promise<number[]>((resolve) => {
        const scroller = document.querySelector(sel as string)!;
        const times: number[] = [];
        let last = performance.now();
        const step = (now: number) => {
          times.push(now - last);
          last = now;
          scroller.scrollTop += 60;
          if (times.length < (frames as number)) requestAnimationFrame(step);
          else resolve(times.slice(1));
        };
        requestAnimationFrame(step);
      }),
    [selector, FRAMES],
  );
}

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!;
};
const ms = (v: number) => `${v.toFixed(1)} ms`;

it("drop page with 10,000 files beside a plain page", { timeout: 600_000 }, async () => {
  const native = new FakeNative(bridgeName);
  const server = await startPageServer(outDir, native);
  const profile = await mkdtemp(path.join(tmpdir(), "tovik-bench-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 608, height: 480 },
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  try {
    await context.exposeFunction("__fakeNativeCall", (fullName: string, args: unknown[]) => native.call(fullName, args));
    await context.exposeFunction("__fakeNativeDrop", () => undefined);
    const page = await context.newPage();
    const shelf = new FakeShelf(native, async (channel, ...args) => {
      await page.evaluate(([c, a]) => window.__tovikIPCDispatch?.({ c: c as string, a: a as unknown[] }), [channel, args]);
    });
    shelf.install();
    native.syncAnswers.set("get-theme", { result: "dark" });
    shelf.addMany("Tovik", COUNT);
    const records = shelf.files.map((f) => ({ name: f.name, src: storageUrl(f.path) }));
    native.served.set("/bench/records.json", { type: "application/json", body: Buffer.from(JSON.stringify(records)) });
    native.served.set("/bench/plain.html", { type: "text/html; charset=utf-8", body: Buffer.from(plainPage) });
    const cdp = await context.newCDPSession(page);

    const rows: string[][] = [];
    const measure = async (label: string, url: string, scroller: string, before?: () => Promise<void>) => {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
      const first = await firstTiles(page, url);
      await before?.();
      const heap = await heapMB(cdp);
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
      const frames = await scrollFrames(page, scroller);
      rows.push([label, ms(first), `${heap.toFixed(1)} MB`, ms(percentile(frames, 50)), ms(percentile(frames, 95)), ms(percentile(frames, 99))]);
    };

    await measure("plain page", `${server.url}/bench/plain.html`, "#g");
    await measure("drop page", `${server.url}/drop_window/index.html`, ".expanded-grid__scroller", async () => {
      await page.evaluate(() => window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] }));
      await page.locator(".expanded-grid__scroller .stored-file img").first().waitFor();
    });

    // One list event of 10,000 records: decode, processing and the render it causes.
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    const listEvent = await page.evaluate(
      (list) =>
        new Promise<number>((resolve) => {
          const start = performance.now();
          window.__tovikIPCDispatch?.({ c: "storage-changed", a: [list] });
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        }),
      shelf.files.map((f, i) => ({ ...f, name: `renamed-${i}.png` })),
    );

    console.log(["", "first tiles", "JS heap", "scroll p50", "p95", "p99"].join("\t"));
    for (const row of rows) console.log(row.join("\t"));
    console.log(`drop page: one ${COUNT}-record list event applied in ${ms(listEvent)}`);
  } finally {
    await context.close();
    await server.close();
    await rm(profile, { recursive: true, force: true });
  }
});
