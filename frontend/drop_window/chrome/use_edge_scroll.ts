// A drag that rests near the top or bottom edge of a scrolling list scrolls it, so that targets
// below the fold can be reached while the button is held.
import { type RefObject, useEffect } from "react";
import { removeOnAbort } from "../../shared/client/listening";

// How near an edge the pointer scrolls the list, and the speed right at the edge.
export const EDGE_PX = 40;
export const MAX_SPEED_PX_PER_MS = 0.5;

interface Point {
  x: number;
  y: number;
}

interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// The scroll of one step of `ms` for a pointer at `point` over the list's `box`: faster the nearer
// the edge, none outside the box or away from its edges.
export function edgeScrollStep(point: Point, box: Box, ms: number): number {
  if (point.x < box.left || point.x > box.right || point.y < box.top || point.y > box.bottom) return 0;
  const nearTop = point.y - box.top;
  const nearBottom = box.bottom - point.y;
  if (nearTop < EDGE_PX && nearTop <= nearBottom) return -MAX_SPEED_PX_PER_MS * (1 - nearTop / EDGE_PX) * ms;
  if (nearBottom < EDGE_PX) return MAX_SPEED_PX_PER_MS * (1 - nearBottom / EDGE_PX) * ms;
  return 0;
}

// Scrolls `ref`'s element while `active` and a drag's last point rests near one of its edges.
export function useEdgeScroll(ref: RefObject<HTMLElement | null>, active: boolean): void {
  useEffect(() => {
    const list = ref.current;
    if (!active || !list) return;
    let point: Point | null = null;
    let frame = 0;
    let last = 0;
    // Engines keep whole pixels of scrollTop: the fractions add up here until they make one.
    let carry = 0;
    const tick = (now: number) => {
      frame = 0;
      if (!point) return;
      const step = edgeScrollStep(point, list.getBoundingClientRect(), Math.min(now - last, 100)) + carry;
      last = now;
      const whole = Math.trunc(step);
      carry = step - whole;
      if (step === 0) return;
      const before = list.scrollTop;
      list.scrollTop = before + whole;
      // At the end of the list nothing moves: wait for the pointer's next move.
      if (whole !== 0 && list.scrollTop === before) return;
      frame = requestAnimationFrame(tick);
    };
    const onDrag = (event: DragEvent) => {
      point = { x: event.clientX, y: event.clientY };
      if (frame) return;
      carry = 0;
      last = performance.now();
      frame = requestAnimationFrame(tick);
    };
    const effect = new AbortController();
    window.addEventListener("dragenter", onDrag, { capture: true, signal: effect.signal });
    window.addEventListener("dragover", onDrag, { capture: true, signal: effect.signal });
    removeOnAbort(effect.signal, () => cancelAnimationFrame(frame));
    return () => effect.abort();
  }, [ref, active]);
}
