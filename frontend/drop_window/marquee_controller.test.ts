import { describe, expect, it } from "vitest";
import type { HitLayout } from "./marquee";
import { type Frames, MarqueeController } from "./marquee_controller";

// Frames the test runs by hand.
function manualFrames() {
  let queue: { id: number; step: () => void }[] = [];
  let next = 1;
  const frames: Frames = {
    request: (step) => {
      queue.push({ id: next, step });
      return next++;
    },
    cancel: (id) => {
      queue = queue.filter((f) => f.id !== id);
    },
  };
  const run = () => {
    const due = queue;
    queue = [];
    due.forEach((f) => f.step());
    return due.length;
  };
  return { frames, run, pending: () => queue.length };
}

// 3 columns of 100 px, rows of 50 px under a top offset of 60 px, in a scroller 400 px high at
// the client's top left holding 30 rows.
const layout: HitLayout = { count: 90, columns: 3, columnWidth: 100, rowHeight: 50, gap: 4, topOffset: 60 };

function setup() {
  const clock = manualFrames();
  let scrollTop = 0;
  const maxScroll = 60 + 30 * 50 - 400;
  const emitted: [number[], number | null][] = [];
  const drawn: unknown[] = [];
  const controller = new MarqueeController(
    clock.frames,
    {
      box: () => ({ left: 0, top: 0, right: 300, bottom: 400 }),
      scrollTop: () => scrollTop,
      scrollLeft: () => 0,
      setScrollTop: (top) => {
        scrollTop = Math.max(0, Math.min(maxScroll, top));
      },
      hostOrigin: () => ({ x: 0, y: 0 }),
    },
    () => layout,
    { select: (s, a) => emitted.push([s, a]), draw: (r) => drawn.push(r) },
  );
  return { controller, clock, emitted, drawn, scroll: () => scrollTop, maxScroll };
}

describe("MarqueeController", () => {
  it("does nothing under 5 px and emits once per frame after", () => {
    const { controller, clock, emitted } = setup();
    controller.start({ x: 10, y: 70 }, "replace", [5]);
    controller.move({ x: 13, y: 73 });
    clock.run();
    expect(emitted).toEqual([]);
    controller.move({ x: 150, y: 80 });
    controller.move({ x: 160, y: 80 });
    expect(clock.pending()).toBe(1);
    clock.run();
    expect(emitted).toEqual([[[0, 1], 1]]);
    controller.move({ x: 170, y: 85 });
    clock.run();
    expect(emitted).toHaveLength(1);
  });

  it("anchors on the first hit when drawn upwards", () => {
    const { controller, clock, emitted } = setup();
    controller.start({ x: 250, y: 150 }, "add", []);
    controller.move({ x: 150, y: 70 });
    clock.run();
    expect(emitted).toEqual([[[1, 2, 4, 5], 1]]);
  });

  it("keeps scrolling while the pointer rests in the bottom band, up to the end", () => {
    const { controller, clock, scroll, maxScroll, emitted } = setup();
    controller.start({ x: 10, y: 70 }, "replace", []);
    controller.move({ x: 20, y: 396 });
    let frames = 0;
    while (clock.run() > 0) frames++;
    expect(scroll()).toBe(maxScroll);
    expect(frames).toBe(Math.ceil(maxScroll / 18) + 1);
    const [last] = emitted.at(-1)!;
    expect(last).toHaveLength(30);
  });

  it("ends without a last step when cancelled, and with one when released", () => {
    const { controller, clock, emitted, drawn } = setup();
    controller.start({ x: 10, y: 70 }, "replace", [7]);
    controller.move({ x: 150, y: 80 });
    controller.end(false);
    expect(clock.pending()).toBe(0);
    expect(emitted).toEqual([]);
    expect(drawn.at(-1)).toBeNull();
    controller.start({ x: 10, y: 70 }, "toggle", [0, 7]);
    controller.move({ x: 150, y: 80 });
    controller.end(true);
    expect(emitted).toEqual([[[7, 1], 1]]);
  });
});
