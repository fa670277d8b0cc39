// Marquee selection over the grid: pointer and key events feed a `MarqueeController`.
import { useEffect, useRef, useState } from "react";
import { removeOnAbort } from "../shared/client/listening";
import type { HitLayout, Rect } from "./marquee";
import { marqueeMode } from "./marquee";
import { type Frames, MarqueeController } from "./marquee_controller";

const browserFrames: Frames = {
  request: (step) => requestAnimationFrame(step),
  cancel: (id) => cancelAnimationFrame(id),
};

// Presses on these never start a marquee.
const NO_START = ".stored-file, .header, button, input, textarea, a, [role='button']";

export interface MarqueeOptions {
  host: HTMLElement | null;
  startArea: HTMLElement | null;
  scroller: HTMLElement | null;
  layout: HitLayout;
  selected: readonly number[];
  canStart: boolean;
  onSelect(selection: number[], anchor: number | null): void;
  frames?: Frames;
}

export function useMarqueeSelection(options: MarqueeOptions): Rect | null {
  const [rect, setRect] = useState<Rect | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const { host, startArea, scroller } = options;
  const frames = options.frames ?? browserFrames;

  useEffect(() => {
    if (!host || !startArea || !scroller) return;
    const controller = new MarqueeController(
      frames,
      {
        box: () => scroller.getBoundingClientRect(),
        scrollTop: () => scroller.scrollTop,
        scrollLeft: () => scroller.scrollLeft,
        setScrollTop: (top) => {
          scroller.scrollTop = top;
        },
        hostOrigin: () => {
          const box = host.getBoundingClientRect();
          return { x: box.left, y: box.top };
        },
      },
      () => latest.current.layout,
      {
        select: (selection, anchor) => latest.current.onSelect(selection, anchor),
        draw: setRect,
      },
    );
    let pointerId: number | null = null;
    const down = (event: PointerEvent) => {
      if (event.button !== 0 || controller.active || !latest.current.canStart) return;
      if ((event.target as Element).closest(NO_START)) return;
      controller.start({ x: event.clientX, y: event.clientY }, marqueeMode(event.ctrlKey, event.shiftKey), latest.current.selected);
      pointerId = event.pointerId;
      try {
        host.setPointerCapture(event.pointerId);
      } catch {
        // The pointer is already gone; its release still ends the marquee.
      }
    };
    const move = (event: PointerEvent) => controller.move({ x: event.clientX, y: event.clientY });
    const release = (last: boolean) => () => {
      if (pointerId !== null && host.hasPointerCapture(pointerId)) host.releasePointerCapture(pointerId);
      pointerId = null;
      controller.end(last);
    };
    const up = release(true);
    const cancel = release(false);
    const key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !controller.active) return;
      event.stopPropagation();
      event.preventDefault();
      cancel();
    };
    const scrolled = () => controller.scrolled();
    const effect = new AbortController();
    const { signal } = effect;
    startArea.addEventListener("pointerdown", down, { signal });
    window.addEventListener("pointermove", move, { signal });
    window.addEventListener("pointerup", up, { signal });
    window.addEventListener("pointercancel", cancel, { signal });
    window.addEventListener("blur", cancel, { signal });
    window.addEventListener("keydown", key, { capture: true, signal });
    document.addEventListener("scroll", scrolled, { capture: true, signal });
    removeOnAbort(signal, () => controller.end(false));
    return () => effect.abort();
  }, [host, startArea, scroller, frames]);

  return rect;
}
