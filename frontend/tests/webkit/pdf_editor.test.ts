// The PDF editor in WebKitGTK, the engine the program shows it in: a page with a JPEG 2000 and a
// JBIG2 image is drawn by pdf.js's real module worker with its decoders, under the page's content
// policy, and pdf.js never falls back to a worker on the page's own thread.
import { expect, it } from "vitest";
import { acceptSends, answerPageStart } from "../browser/fake_settings.ts";
import { storageUrl } from "../browser/fake_shelf.ts";
import { jbig2Image, jpxImage, makePdf } from "../pdf_fixtures.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

const file = { name: "images.pdf", path: "storage/Work/images.pdf", folder: "Work" };
// Where the images sit on the 612 x 792 point page: x, y from the bottom, width, height.
const JPX_AT: [number, number, number, number] = [72, 300, 200, 200];
const JBIG2_AT: [number, number, number, number] = [320, 300, 200, 100];

// In the page: every console line is kept; once the page client runs, the file is handed over
// as the native side would, and the first page's pixels at the given points are read once the
// JPEG 2000 image shows.
const pageScript = (points: [number, number][]) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const lines = [];
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level].bind(console);
    console[level] = (...args) => { lines.push(level + ": " + args.map(String).join(" ")); original(...args); };
  }
  // The engine reports a refused load to its own console only; the page hears it as an event.
  document.addEventListener("securitypolicyviolation", (e) => lines.push("refused by the content policy: " + e.violatedDirective + " " + e.blockedURI));
  const frame = () => new Promise((resolve) => setTimeout(resolve, 50));
  addEventListener("load", async () => {
    try {
      for (let i = 0; !window.__tovikIPCDispatch; i++) {
        if (i > 400) throw new Error("the page client did not start");
        await frame();
      }
      window.__tovikIPCDispatch({ c: "editor-data", a: [{ file: ${JSON.stringify(file)}, kind: "pdf" }] });
      const read = () => {
        const canvas = document.querySelector(".pdfViewer .page canvas");
        if (!canvas || canvas.width === 0) return null;
        const context = canvas.getContext("2d");
        return ${JSON.stringify(points)}.map(([x, y]) =>
          Array.from(context.getImageData(Math.round((x / 612) * canvas.width), Math.round(((792 - y) / 792) * canvas.height), 1, 1).data));
      };
      let pixels = null;
      for (let i = 0; i < 600; i++) {
        pixels = read();
        // Drawn once the JPEG 2000 image is no longer the page's white.
        if (pixels && pixels[0][0] < 200) break;
        await frame();
      }
      post({ pixels, worker: typeof pdfjsLib === "object" && pdfjsLib.GlobalWorkerOptions.workerPort instanceof Worker, lines });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

it("draws a JPEG 2000 and a JBIG2 image with the real worker", async () => {
  native.reset();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty");
  native.syncAnswers.set("get-theme", { result: "light" });
  const pdf = makePdf([{ images: [jpxImage(64, 64, "#1e64ff", JPX_AT), jbig2Image(JBIG2_AT)] }]);
  native.served.set(storageUrl(file.path), { type: "application/pdf", body: pdf });
  const centre = ([x, y, w, h]: number[], fx: number): [number, number] => [x! + w! * fx, y! + h! / 2];
  const points = [centre(JPX_AT, 0.5), centre(JBIG2_AT, 0.25), centre(JBIG2_AT, 0.75)];
  const messages = await runInWebKit(webkitRunner(), `${served.url()}/editor_window/index.html`, pageScript(points), {
    size: { width: 1100, height: 760 },
  });
  const result = messages.find((m) => m.pixels !== undefined) as { pixels: number[][] | null; worker: boolean; lines: string[] } | undefined;
  expect(result).toBeDefined();
  const { pixels, worker, lines } = result!;
  expect(lines.filter((line) => /fake worker|Setting up fake worker|Content Security Policy|Refused/i.test(line))).toEqual([]);
  expect(worker).toBe(true);
  const [jpx, jbig2Black, jbig2White] = pixels!;
  // #1e64ff within the rendering's rounding.
  expect(Math.abs(jpx![0]! - 0x1e)).toBeLessThan(24);
  expect(Math.abs(jpx![1]! - 0x64)).toBeLessThan(24);
  expect(jpx![2]!).toBeGreaterThan(220);
  expect(jbig2Black!.slice(0, 3).every((c) => c < 40)).toBe(true);
  expect(jbig2White!.slice(0, 3).every((c) => c > 215)).toBe(true);
});
