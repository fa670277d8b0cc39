// The image editor in WebKitGTK, the engine the program shows it in, each run in a fresh web view
// of webkit_page_runner (TOVIK_WEBKIT_RUNNER) on the X display, on a 24 MP photo:
//  - load to first paint beside a plain page drawing the same createImageBitmap on a canvas;
//    both count as painted once the canvas gives back a drawn pixel at its centre (which makes
//    the engine finish the drawing) and one more frame has passed. The plain page draws at once;
//    the editor draws in an animation frame callback, so its canvas is looked at once each
//    frame's callbacks have run: looked at inside one, it would be seen a frame after it showed;
//  - the frames of a 200-point freehand stroke with the pen, beside a plain page drawing the same
//    stroke over the photo, a page moving a small square each frame (the least a page that paints
//    every frame gets here) and an empty page's frames (the display's floor);
//  - a JPEG save's export (the render and encoding into bytes, as the editor's performance
//    measure times it) beside a plain canvas.toBlob of the same image read into bytes;
//  - a WebP save's export (WebKitGTK's canvas has no WebP encoder, so the bundled one encodes)
//    beside cwebp -q 90 of the same pixels.
// Each round runs every page once, the editor's and the plain one's in turns.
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
import { EXPORT_MEASURE } from "../frontend/editor_window/image_editor/constants.ts";
import { ms, ratio } from "./drop_page_shared.ts";
import { machineLoad, median, percentile, printRatioRounds, ratioSummary } from "./rounds.ts";

const WIDTH = 6000;
const HEIGHT = 4000;
const RUNS = 5;
const STROKE_POINTS = 200;
const VIEW = { width: 1100, height: 760 };

const stored = (name: string) => ({ name, path: `storage/Bench/${name}`, folder: "Bench", size: 1 });

// Shared by the page scripts: a wait of one frame, a poll once a frame, and whether a canvas
// gives back a drawn pixel at its centre.
const helpers = `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const until = async (test) => { while (!test()) await frame(); };
  // After the frame's animation callbacks, the page's own among them.
  const afterFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  const untilAfterFrame = async (test) => { while (!test()) await afterFrame(); };
  const drawn = (canvas) => canvas.getContext("2d").getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data[3] > 0;
  const button = (name) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
  // The stroke's points: 400 px to the right through a wave, about the centre of the box given.
  const strokePoint = (box) => (i) => ({ clientX: box.x + box.width / 2 - 200 + i * 2, clientY: box.y + box.height / 2 + 60 * Math.sin(i / 10), bubbles: true });
  // A stroke starts a second after the page first painted, as a person starts drawing once the
  // picture is there, not in the frame it appears.
  const settle = () => new Promise((resolve) => setTimeout(resolve, 1000));
  // One pointer move a frame, each frame's length.
  const strokeFrames = async (at) => {
    const frames = [];
    let last = await frame();
    for (let i = 1; i < ${STROKE_POINTS}; i++) {
      window.dispatchEvent(new MouseEvent("mousemove", { ...at(i), buttons: 1 }));
      const now = await frame();
      frames.push(now - last);
      last = now;
    }
    return frames;
  };
  const run = (body) => addEventListener("load", () => body().then(
    (result) => { post({ result }); done(); },
    (err) => post({ error: String(err && err.stack || err) }),
  ));
`;

// The editor page: the file opened, then the measurement `plan` names. An export gives the
// editor's export measure and, beside it, the time from the click to the save call (which adds
// the save's wait of a timer turn and a frame, and the bytes' Base64 for the bridge).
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
    // The content layer's canvas, the first of the stage's, shows the image's centre there.
    await untilAfterFrame(() => document.querySelector(".image-canvas[data-ready] canvas") && drawn(document.querySelector(".image-canvas canvas")));
    await frame();
    const painted = performance.now() - start;
    if (${JSON.stringify(plan)} === "load") return { ms: painted };
    if (${JSON.stringify(plan)} === "stroke") {
      const canvas = document.querySelector(".image-canvas canvas");
      const at = strokePoint(canvas.getBoundingClientRect());
      await settle();
      canvas.dispatchEvent(new MouseEvent("mousedown", { ...at(0), button: 0, buttons: 1 }));
      const frames = await strokeFrames(at);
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
    return { ms: performance.getEntriesByName(${JSON.stringify(EXPORT_MEASURE)}).at(-1).duration, saveCall: saveCalled - clicked };
  });
})();`;

// A plain page: the same fetch and createImageBitmap, drawn fitted on a canvas of the view's
// size ("paint"), then, for "stroke", the same pointer moves each drawing its segment on a canvas
// over it (the least any page drawing that stroke over the photo does); or the bitmap drawn on a
// canvas of its own size, encoded and read into bytes ("jpeg"); or as many frames as the stroke
// has with nothing drawn ("frames": the display's floor) or with a 4 px square moved each frame
// ("moves": the least a page that paints every frame gets on this display).
const plainScript = (url: string, plan: "paint" | "stroke" | "jpeg" | "frames" | "moves") => `(() => {
  ${scriptPrelude}
  ${helpers}
  run(async () => {
    if (${JSON.stringify(plan)} === "frames" || ${JSON.stringify(plan)} === "moves") {
      const dot = document.createElement("div");
      Object.assign(dot.style, { position: "absolute", width: "4px", height: "4px", background: "#e5484d", top: "50%" });
      document.body.append(dot);
      await settle();
      const frames = [];
      let last = await frame();
      for (let i = 1; i < ${STROKE_POINTS}; i++) {
        if (${JSON.stringify(plan)} === "moves") dot.style.left = i * 2 + "px";
        const now = await frame();
        frames.push(now - last);
        last = now;
      }
      return { frames };
    }
    const start = performance.now();
    const bitmap = await createImageBitmap(await (await fetch(${JSON.stringify(url)})).blob(), { imageOrientation: "from-image" });
    const canvas = document.createElement("canvas");
    if (${JSON.stringify(plan)} !== "jpeg") {
      canvas.width = innerWidth;
      canvas.height = innerHeight;
      document.body.append(canvas);
      const scale = Math.min(1, (innerWidth - 48) / bitmap.width, (innerHeight - 48) / bitmap.height);
      const [width, height] = [bitmap.width * scale, bitmap.height * scale];
      canvas.getContext("2d").drawImage(bitmap, (innerWidth - width) / 2, (innerHeight - height) / 2, width, height);
      await until(() => drawn(canvas));
      await frame();
      if (${JSON.stringify(plan)} === "paint") return { ms: performance.now() - start };
      const at = strokePoint(canvas.getBoundingClientRect());
      const ink = document.createElement("canvas");
      const [left, top] = [at(0).clientX - 20, at(0).clientY - 80];
      [ink.width, ink.height] = [440, 160];
      Object.assign(ink.style, { position: "absolute", left: left + "px", top: top + "px" });
      document.body.append(ink);
      const pen = ink.getContext("2d");
      Object.assign(pen, { lineWidth: 4, lineCap: "round", lineJoin: "round", strokeStyle: "#e5484d" });
      await settle();
      let previous = at(0);
      addEventListener("mousemove", (event) => {
        pen.beginPath();
        pen.moveTo(previous.clientX - left, previous.clientY - top);
        pen.lineTo(event.clientX - left, event.clientY - top);
        pen.stroke();
        previous = event;
      });
      return { frames: await strokeFrames(at) };
    }
    const encodeStart = performance.now();
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext("2d").drawImage(bitmap, 0, 0);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.92));
    await blob.arrayBuffer();
    return { ms: performance.now() - encodeStart };
  });
})();`;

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
    type Result = { ms: number; saveCall: number; frames: number[] };
    const result = async (url: string, script: string) =>
      (await runInWebKit(runner, url, script, { size: VIEW })).find((m) => m.result)?.result as Result;

    const rounds: Record<"plainPaint" | "editorPaint" | "plainJpeg" | "editorJpeg" | "saveCall" | "floorP95" | "movesP95" | "plainStrokeP95" | "strokeP50" | "strokeP95", number[]> = {
      plainPaint: [],
      editorPaint: [],
      plainJpeg: [],
      editorJpeg: [],
      saveCall: [],
      floorP95: [],
      movesP95: [],
      plainStrokeP95: [],
      strokeP50: [],
      strokeP95: [],
    };
    let worstFrame = 0;
    let worstPlainFrame = 0;
    const loads: number[] = [];
    for (let round = 0; round < RUNS; round++) {
      loads.push(machineLoad());
      rounds.plainPaint.push((await result(plainUrl, plainScript(storageUrl(jpeg.path), "paint"))).ms);
      rounds.editorPaint.push((await result(editorUrl, editorScript(jpeg, "load"))).ms);
      rounds.plainJpeg.push((await result(plainUrl, plainScript(storageUrl(jpeg.path), "jpeg"))).ms);
      const save = await result(editorUrl, editorScript(jpeg, "export"));
      rounds.editorJpeg.push(save.ms);
      rounds.saveCall.push(save.saveCall);
      rounds.floorP95.push(percentile((await result(plainUrl, plainScript("", "frames"))).frames, 95));
      rounds.movesP95.push(percentile((await result(plainUrl, plainScript("", "moves"))).frames, 95));
      const plainStroke = (await result(plainUrl, plainScript(storageUrl(jpeg.path), "stroke"))).frames;
      rounds.plainStrokeP95.push(percentile(plainStroke, 95));
      worstPlainFrame = Math.max(worstPlainFrame, ...plainStroke);
      const { frames } = await result(editorUrl, editorScript(jpeg, "stroke"));
      rounds.strokeP50.push(percentile(frames, 50));
      rounds.strokeP95.push(percentile(frames, 95));
      worstFrame = Math.max(worstFrame, ...frames);
    }
    const editorWebp = (await result(editorUrl, editorScript(webp, "export"))).ms;
    const started = performance.now();
    const cwebp = spawnSync("cwebp", ["-quiet", "-q", "90", photo, "-o", path.join(dir, "photo.webp")]);
    const cwebpMs = performance.now() - started;
    if (cwebp.status !== 0) throw new Error(`cwebp: ${cwebp.stderr}`);

    const m = (name: keyof typeof rounds) => median(rounds[name]);
    const each = (name: keyof typeof rounds) => rounds[name].map((v) => v.toFixed(0)).join(", ");
    console.log(`WebKitGTK, a ${WIDTH} x ${HEIGHT} JPEG (medians of ${RUNS} rounds, in turns; WebP of 1)`);
    const paintRatios = printRatioRounds("load to first paint, editor / plain createImageBitmap page,", rounds.editorPaint, rounds.plainPaint, loads);
    const jpegRatios = printRatioRounds("JPEG export, editor / plain canvas.toBlob,", rounds.editorJpeg, rounds.plainJpeg, loads);
    console.log(`load to first paint: editor ${ms(m("editorPaint"))}, plain page ${ms(m("plainPaint"))}; editor / plain ${ratioSummary(paintRatios)} (target <= 1.20)`);
    console.log(`JPEG export: editor ${ms(m("editorJpeg"))}, plain ${ms(m("plainJpeg"))}; editor / plain ${ratioSummary(jpegRatios)} (target <= 1.20)`);
    console.log(`WebP export (one run, load ${machineLoad().toFixed(1)}): editor ${ms(editorWebp)}, cwebp -q 90 ${ms(cwebpMs)}, ratio ${ratio(editorWebp, cwebpMs)} (reported)`);
    console.log(`each round (ms): JPEG save click to save call ${each("saveCall")}`);
    console.log(
      `${STROKE_POINTS}-point pen stroke: frame p50 ${ms(m("strokeP50"))}, p95 ${ms(m("strokeP95"))} (target p95 <= 16.7 ms; each round ${each("strokeP95")}), worst ${ms(worstFrame)}; ` +
        `a plain page drawing the same stroke over the photo p95 ${ms(m("plainStrokeP95"))} (each round ${each("plainStrokeP95")}), worst ${ms(worstPlainFrame)}; ` +
        `a page moving a 4 px square a frame p95 ${ms(m("movesP95"))} (each round ${each("movesP95")}); ` +
        `an empty page's frames on this machine p95 ${ms(m("floorP95"))} (each round ${each("floorP95")})`,
    );
  } finally {
    await server.close();
    await rm(dir, { recursive: true, force: true });
  }
});
