import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GROW_MARGIN, LiveStroke, StrokeCanvas, coveringBox, screenBoxOf } from "./live_stroke";

const view = { width: 1100, height: 700 };

describe("coveringBox", () => {
  it.each([
    ["one point, with the margin", null, [{ x: 500, y: 300 }], { x: 500 - 2 - GROW_MARGIN, y: 300 - 2 - GROW_MARGIN, w: 2 * (2 + GROW_MARGIN), h: 2 * (2 + GROW_MARGIN) }],
    ["kept inside the viewport", null, [{ x: 10, y: 690 }], { x: 0, y: 690 - 2 - GROW_MARGIN, w: 10 + 2 + GROW_MARGIN, h: 10 + 2 + GROW_MARGIN }],
    ["grown from the box it had", { x: 100, y: 100, w: 50, h: 50 }, [{ x: 400, y: 125 }], { x: 100, y: 0, w: 400 + 2 + GROW_MARGIN - 100, h: 125 + 2 + GROW_MARGIN }],
  ])("%s", (_, box, points, expected) => {
    expect(coveringBox(box, points, 4, GROW_MARGIN, view)).toEqual(expected);
  });
});

describe("screenBoxOf", () => {
  it("turns a rectangle a quarter turn about the view", () => {
    const quarter = { point: ({ x, y }: { x: number; y: number }) => ({ x: 500 - y, y: 100 + x }) };
    expect(screenBoxOf(quarter, { x: 10, y: 20, w: 30, h: 40 })).toEqual({ x: 440, y: 110, w: 40, h: 30 });
  });
});

describe("LiveStroke", () => {
  const calls: string[] = [];
  beforeEach(() => {
    calls.length = 0;
    const context = new Proxy(
      {},
      {
        get: (_, name: string) => (...args: unknown[]) => calls.push(`${name}(${args.join(",")})`),
        set: () => true,
      },
    );
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
  });
  afterEach(() => vi.restoreAllMocks());

  const style = { color: "#ff3b30", width: 4, opacity: 0.35, multiply: true };
  const strokes = () => calls.filter((c) => c.startsWith("lineTo"));

  it("draws one segment per point while the stroke stays on its canvas, and the whole stroke when it grows", () => {
    const parent = document.createElement("div");
    const live = new LiveStroke(new StrokeCanvas(parent), style, view, 1, null);
    const canvas = parent.querySelector("canvas")!;
    expect([canvas.style.opacity, canvas.style.mixBlendMode]).toEqual(["0.35", "multiply"]);
    live.add({ x: 500, y: 300 });
    const size = [canvas.width, canvas.height];
    calls.length = 0;
    live.add({ x: 510, y: 305 });
    live.add({ x: 520, y: 300 });
    expect(strokes()).toEqual(["lineTo(510,305)", "lineTo(520,300)"]);
    expect([canvas.width, canvas.height]).toEqual(size);
    calls.length = 0;
    live.add({ x: 900, y: 300 });
    expect(strokes()).toEqual(["lineTo(510,305)", "lineTo(520,300)", "lineTo(900,300)"]);
    expect(canvas.width).toBeGreaterThan(size[0]!);
    calls.length = 0;
    live.dispose();
    expect(calls).toContain(`clearRect(0,0,${canvas.width},${canvas.height})`);
    expect(parent.querySelectorAll("canvas")).toHaveLength(1);
  });

  // A stroke's canvas is emptied once the document has drawn it, which may come after the next
  // stroke has begun on the same canvas.
  it("empties the canvas when it ends, unless a later stroke has taken it", () => {
    const canvas = new StrokeCanvas(document.createElement("div"));
    const first = new LiveStroke(canvas, style, view, 1, null);
    first.add({ x: 500, y: 300 });
    const second = new LiveStroke(canvas, { ...style, opacity: 1, multiply: false }, view, 1, null);
    second.add({ x: 200, y: 200 });
    calls.length = 0;
    first.dispose();
    expect(calls.filter((c) => c.startsWith("clearRect"))).toEqual([]);
    expect([canvas.element.style.opacity, canvas.element.style.mixBlendMode]).toEqual(["1", ""]);
    second.dispose();
    expect(calls.filter((c) => c.startsWith("clearRect"))).toHaveLength(1);
  });

  it("clips to the applied crop", () => {
    const parent = document.createElement("div");
    new LiveStroke(new StrokeCanvas(parent), style, view, 1, { x: 50, y: 60, w: 200, h: 100 }).add({ x: 100, y: 100 });
    expect(calls).toContain("rect(50,60,200,100)");
    expect(calls).toContain("clip()");
  });
});
