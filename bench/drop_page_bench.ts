// The drop page with 10,000 stored files in headless Chromium, beside a plain page that renders
// 10,000 tile elements with lazy images from the same records: first tiles on screen, JS heap and
// the DOM's heap, scroll frame times at 4x CPU slow-down, and one 10,000-record list event applied.
// An empty scroller moved the same way gives the machine's own frame times as the floor.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { type CDPSession, chromium, type Page } from "playwright-core";
import { it } from "vitest";
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { FakeShelf, storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { eventScript } from "../frontend/tests/event_script.ts";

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

const emptyPage = `<!doctype html><html><body style="margin:0"><div id="e" style="height:100vh;overflow:auto">
<div style="height:400000px"></div></div></body></html>`;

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

// The script's own heap, and the browser's heap that holds the page's elements.
async function heapMB(cdp: CDPSession): Promise<{ js: number; dom: number }> {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize, embedderHeapUsedSize } = await cdp.send("Runtime.getHeapUsage");
  return { js: usedSize / 1024 / 1024, dom: embedderHeapUsedSize / 1024 / 1024 };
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
const mb = (v: number) => `${v.toFixed(1)} MB`;
const ratio = (a: number, b: number) => (a / b).toFixed(2);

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
    await context.exposeFunction("__fakeNativeCall", (fullName: string, args: unknown[]) => native.callText(fullName, args));
    await context.exposeFunction("__fakeNativeDrop", () => undefined);
    // Marks when the answer to the page's list request reaches the page. The answer is JSON text,
    // as the shell's is, and the page parses it; being long, it comes from the server, as the plain
    // page's records do.
    await context.addInitScript(() => {
      const w = window as unknown as { __fakeNativeCall(fullName: string, args: unknown[]): Promise<string> };
      const call = w.__fakeNativeCall;
      w.__fakeNativeCall = (fullName, args) =>
        call(fullName, args)
          .then((reply) => (reply.startsWith("@") ? fetch(`/__tovik/answer/${reply.slice(1)}`).then((r) => r.text()) : reply))
          .then((answer) => {
            if (args[0] === "get-all-images-from-storag") performance.mark("bench-list-arrived");
            return answer;
          });
    });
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
    native.served.set("/bench/empty.html", { type: "text/html; charset=utf-8", body: Buffer.from(emptyPage) });
    const cdp = await context.newCDPSession(page);

    interface Row {
      label: string;
      first?: number;
      heap?: { js: number; dom: number };
      frames: number[];
    }
    const scrollAtFourTimes = async () => {
      await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
      try {
        return await scrollFrames(page, "[data-bench-scroller]");
      } finally {
        await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
      }
    };
    const measure = async (label: string, url: string, scroller: string, before?: () => Promise<void>): Promise<Row> => {
      const first = await firstTiles(page, url);
      await before?.();
      const heap = await heapMB(cdp);
      await page.locator(scroller).first().evaluate((e) => e.setAttribute("data-bench-scroller", ""));
      return { label, first, heap, frames: await scrollAtFourTimes() };
    };

    let listArrived = NaN;
    await page.goto(`${server.url}/bench/empty.html`);
    await page.locator("#e").evaluate((e) => e.setAttribute("data-bench-scroller", ""));
    const empty: Row = { label: "empty scroller", frames: await scrollAtFourTimes() };
    const plain = await measure("plain page", `${server.url}/bench/plain.html`, "#g");
    const drop = await measure("drop page", `${server.url}/drop_window/index.html`, ".expanded-grid__scroller", async () => {
      listArrived = await page.evaluate(() => performance.getEntriesByName("bench-list-arrived")[0]?.startTime ?? NaN);
      await page.evaluate(() => window.__tovikIPCDispatch?.({ c: "mode-changed", a: [true] }));
      await page.locator(".expanded-grid__scroller .stored-file img").first().waitFor();
    });

    // One list event of 10,000 records as the native side sends it: the script that carries it is
    // parsed and run (decode), the page patches its folders and React commits; the time ends
    // after the frame that shows it. The same script with nobody listening gives the decode alone.
    const renamed = shelf.files.map((f, i) => ({ ...f, name: `renamed-${i}.png` }));
    const runEvent = (script: string, listening: boolean) =>
      page.evaluate(
        ([text, live]) =>
          new Promise<number>((resolve) => {
            const dispatch = window.__tovikIPCDispatch;
            if (!live) window.__tovikIPCDispatch = undefined;
            const start = performance.now();
            (0, eval)(text as string);
            window.__tovikIPCDispatch = dispatch;
            window.__tovikIPCPending = undefined;
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
          }),
        [script, listening] as const,
      );
    // The scripts differ in a comment so that the second is compiled afresh too.
    const script = eventScript("storage-changed", renamed);
    const decode = await runEvent(`${script}// decode`, false);
    const applied = await runEvent(script, true);

    console.log(["", "first tiles", "JS heap", "DOM heap", "scroll p50", "p95", "p99"].join("\t"));
    for (const row of [empty, plain, drop]) {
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
    const sum = (h: { js: number; dom: number }) => h.js + h.dom;
    console.log(
      `drop page / plain page (target at most 0.30): first tiles ${ratio(drop.first!, plain.first!)}, ` +
        `JS heap ${ratio(drop.heap!.js, plain.heap!.js)}, JS + DOM heap ${ratio(sum(drop.heap!), sum(plain.heap!))}`,
    );
    console.log(`drop page: the list reached the page at ${ms(listArrived)}, the first tiles followed ${ms(drop.first! - listArrived)} later`);
    console.log(
      `drop page scroll p95 ${ms(percentile(drop.frames, 95))} (target 16.7 ms; this machine's floor ` +
        `${ms(percentile(empty.frames, 95))})`,
    );
    console.log(`drop page: one ${COUNT}-record list event applied in ${ms(applied)} (decode alone ${ms(decode)})`);
  } finally {
    await context.close();
    await server.close();
    await rm(profile, { recursive: true, force: true });
  }
});
