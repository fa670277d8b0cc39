// The image editor in WebKitGTK, the engine the program shows it in, each run in a fresh web view
// of webkit_page_runner (TOVIK_WEBKIT_RUNNER) on the X display, on a 24 MP photo:
//  - load to first paint beside a plain page drawing the same createImageBitmap on a canvas;
//  - the frames of a 200-point freehand stroke with the pen;
//  - a JPEG save's export beside a plain canvas.toBlob of the same image;
//  - a WebP save's export (WebKitGTK's canvas has no WebP encoder, so the bundled one encodes)
//    beside cwebp -q 90 of the same pixels.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { it } from "vitest";
import { bridgeName, outDir } from "../frontend/build-setup/config.ts";
import { FakeNative, startPageServer } from "../frontend/tests/browser/fake_native.ts";
import { acceptSends, answerPageStart } from "../frontend/tests/browser/fake_settings.ts";
import { storageUrl } from "../frontend/tests/browser/fake_shelf.ts";
import { eventScript } from "../frontend/tests/event_script.ts";
import { installFetchBridge, runInWebKit, scriptPrelude } from "../frontend/tests/webkit_runner.ts";
import { ms, percentile, ratio } from "./drop_page_shared.ts";

const WIDTH = 6000;
const HEIGHT = 4000;
const RUNS = 3;
const STROKE_POINTS = 200;
const VIEW = { width: 1100, height: 760 };

const stored = (name: string) => ({ name, path: `storage/Bench/${name}`, folder: "Bench", size: 1 });

// Shared by the page scripts: a wait of one frame, and a poll once a frame.
const helpers = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (test) => { while (!test()) await frame(); };
  const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
  const run = (body) => addEventListener("load", () => body().then(
    (result) => { post({ result }); done(); },
    (err) => post({ error: String(err && err.stack || err) }),
  ));
`;

// The editor page: the file opened, then the measurement `plan` names.
const editorScript = (file: ReturnType<typeof stored>, plan: "load" | "stroke" | "export") => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  ${helpers}
  run(async () => {
    const call = window.__fakeNativeCall;
    let saveCalled = null;
    let saveAnswered = false;
    window.__fakeNativeCall = (fullName, args) => {
      const answer = call(fullName, args);
      if (args[0] === "editor-save-image") {
        saveCalled = performance.now();
        answer.finally(() => (saveAnswered = true));
      }
      return answer;
    };
    const start = performance.now();
    ${eventScript("editor-data", { file, kind: "image" })}
    await until(() => document.querySelector(".image-canvas[data-ready] canvas"));
    await frame();
    const painted = performance.now() - start;
    if (${JSON.stringify(plan)} === "load") return { ms: painted };
    if (${JSON.stringify(plan)} === "stroke") {
      const canvas = document.querySelector(".image-canvas canvas");
      const box = canvas.getBoundingClientRect();
      const at = (i) => ({ clientX: box.x + box.width / 2 - 200 + i * 2, clientY: box.y + box.height / 2 + 60 * Math.sin(i / 10), bubbles: true });
      canvas.dispatchEvent(new MouseEvent("mousedown", { ...at(0), button: 0, buttons: 1 }));
      const frames = [];
      let last = await frame();
      for (let i = 1; i < ${STROKE_POINTS}; i++) {
        window.dispatchEvent(new MouseEvent("mousemove", { ...at(i), buttons: 1 }));
        const now = await frame();
        frames.push(now - last);
        last = now;
      }
      window.dispatchEvent(new MouseEvent("mouseup", { ...at(${STROKE_POINTS}), button: 0 }));
      return { frames };
    }
    button("Rotate right").click();
    button("Rotate left").click();
    await until(() => button("Save copy") && !button("Save copy").disabled);
    const clicked = performance.now();
    button("Save copy").click();
    // The bytes are posted to the fake native side whole before the run ends.
    await until(() => saveAnswered);
    return { ms: saveCalled - clicked };
  });
})();`;

// A plain page: the same fetch and createImageBitmap, drawn fitted on a canvas of the view's
// size ("paint"), or the bitmap drawn on a canvas of its own size and encoded ("jpeg"); or, with
// nothing to draw, as many frames as the stroke has ("frames": the machine's frame floor).
const plainScript = (url: string, plan: "paint" | "jpeg" | "frames") => `(() => {
  ${scriptPrelude}
  ${helpers}
  run(async () => {
    if (${JSON.stringify(plan)} === "frames") {
      const frames = [];
      let last = await frame();
      for (let i = 1; i < ${STROKE_POINTS}; i++) {
        const now = await frame();
        frames.push(now - last);
        last = now;
      }
      return { frames };
    }
    const start = performance.now();
    const bitmap = await createImageBitmap(await (await fetch(${JSON.stringify(url)})).blob(), { imageOrientation: "from-image" });
    const canvas = document.createElement("canvas");
    if (${JSON.stringify(plan)} === "paint") {
      canvas.width = innerWidth;
      canvas.height = innerHeight;
      document.body.append(canvas);
      const scale = Math.min(1, (innerWidth - 48) / bitmap.width, (innerHeight - 48) / bitmap.height);
      canvas.getContext("2d").drawImage(bitmap, 0, 0, bitmap.width * scale, bitmap.height * scale);
      await frame();
      return { ms: performance.now() - start };
    }
    const encodeStart = performance.now();
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext("2d").drawImage(bitmap, 0, 0);
    await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.92));
    return { ms: performance.now() - encodeStart };
  });
})();`;

const median = (values: number[]) => percentile(values, 50);

it("image editor on a 24 MP photo beside plain pages and cwebp, in WebKitGTK", { timeout: 1_800_000 }, async () => {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner || !process.env.DISPLAY) {
    console.log(
      `WebKitGTK: not run: ${!runner ? "TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set" : "no X display (DISPLAY)"}; scripts/bench sets both`,
    );
    return;
  }
  const dir = await mkdtemp(path.join(tmpdir(), "tovik-editor-bench-"));
  const native = new FakeNative(bridgeName);
  const server = await startPageServer(outDir, native);
  try {
    const photo = path.join(dir, "photo.jpg");
    execFileSync("convert", ["-size", `${WIDTH}x${HEIGHT}`, "gradient:#ff7a59-#0fa3ff", "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90", photo]);
    const body = await readFile(photo);
    const jpeg = stored("photo.jpg");
    const webp = stored("photo.webp");
    for (const file of [jpeg, webp]) native.served.set(storageUrl(file.path), { type: "image/jpeg", body });
    native.served.set("/bench/plain.html", { type: "text/html; charset=utf-8", body: Buffer.from("<!doctype html><body style=margin:0>") });
    answerPageStart(native);
    native.syncAnswers.set("get-theme", { result: "light" });
    acceptSends(native, "editor-set-dirty", "editor-confirm-open");
    native.handlers.set("editor-save-image", (request) => ({ file: (request as { file: unknown }).file }));

    const plainUrl = `${server.url}/bench/plain.html`;
    const editorUrl = `${server.url}/editor_window/index.html`;
    const result = async (url: string, script: string) =>
      (await runInWebKit(runner, url, script, { size: VIEW })).find((m) => m.result)?.result as { ms: number; frames: number[] };
    const times = async (count: number, url: string, script: string) => {
      const out: number[] = [];
      for (let i = 0; i < count; i++) out.push((await result(url, script)).ms);
      return median(out);
    };

    const plainPaint = await times(RUNS, plainUrl, plainScript(storageUrl(jpeg.path), "paint"));
    const editorPaint = await times(RUNS, editorUrl, editorScript(jpeg, "load"));
    const { frames } = await result(editorUrl, editorScript(jpeg, "stroke"));
    const floor = (await result(plainUrl, plainScript("", "frames"))).frames;
    const plainJpeg = await times(RUNS, plainUrl, plainScript(storageUrl(jpeg.path), "jpeg"));
    const editorJpeg = await times(RUNS, editorUrl, editorScript(jpeg, "export"));
    const editorWebp = await times(1, editorUrl, editorScript(webp, "export"));
    const started = performance.now();
    const cwebp = spawnSync("cwebp", ["-quiet", "-q", "90", photo, "-o", path.join(dir, "photo.webp")]);
    const cwebpMs = performance.now() - started;
    if (cwebp.status !== 0) throw new Error(`cwebp: ${cwebp.stderr}`);

    console.log(`WebKitGTK, a ${WIDTH} x ${HEIGHT} JPEG (medians of ${RUNS} runs, WebP of 1)`);
    console.log(["", "editor", "reference", "ratio", "target"].join("\t"));
    console.log(["load to first paint", ms(editorPaint), `${ms(plainPaint)} plain createImageBitmap page`, ratio(editorPaint, plainPaint), "<= 1.20"].join("\t"));
    console.log(["JPEG export", ms(editorJpeg), `${ms(plainJpeg)} plain canvas.toBlob`, ratio(editorJpeg, plainJpeg), "<= 1.20"].join("\t"));
    console.log(["WebP export", ms(editorWebp), `${ms(cwebpMs)} cwebp -q 90`, ratio(editorWebp, cwebpMs), "reported"].join("\t"));
    console.log(
      `${STROKE_POINTS}-point pen stroke: frame p50 ${ms(percentile(frames, 50))}, p95 ${ms(percentile(frames, 95))} (target p95 <= 16.7 ms), worst ${ms(Math.max(...frames))}; ` +
        `an empty page's frames on this machine p50 ${ms(percentile(floor, 50))}, p95 ${ms(percentile(floor, 95))}`,
    );
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
});
