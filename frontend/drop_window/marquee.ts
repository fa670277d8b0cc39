// Marquee selection as arithmetic on the grid layout.
import type { GridLayout } from "./grid_layout";

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type MarqueeMode = "replace" | "add" | "toggle";

export function rectFromPoints(a: Point, b: Point): Rect {
  return {
    left: Math.min(a.x, b.x),
    top: Math.min(a.y, b.y),
    right: Math.max(a.x, b.x),
    bottom: Math.max(a.y, b.y),
  };
}

export type HitLayout = Pick<GridLayout, "count" | "columns" | "columnWidth" | "rowHeight" | "gap" | "topOffset">;

// The tiles the rectangle (in content coordinates) overlaps with positive area, in index order.
export function marqueeHits(rect: Rect, layout: HitLayout): number[] {
  const { count, columns, columnWidth, rowHeight, gap, topOffset } = layout;
  if (count <= 0 || columns <= 0 || columnWidth <= 0 || rowHeight <= 0) return [];
  if (rect.right <= rect.left || rect.bottom <= rect.top) return [];
  const first = topOffset + gap / 2;
  const rows = Math.ceil(count / columns);
  const rowFrom = Math.max(0, Math.floor((rect.top - first) / rowHeight));
  const rowTo = Math.min(rows - 1, Math.floor((rect.bottom - first) / rowHeight));
  const colFrom = Math.max(0, Math.floor(rect.left / columnWidth));
  const colTo = Math.min(columns - 1, Math.floor(rect.right / columnWidth));
  const hits: number[] = [];
  for (let row = rowFrom; row <= rowTo; row++) {
    const top = row * rowHeight + first;
    const bottom = top + rowHeight - gap;
    if (!(rect.top < bottom && rect.bottom > top)) continue;
    for (let col = colFrom; col <= colTo; col++) {
      const index = row * columns + col;
      if (index >= count) break;
      const left = col * columnWidth + (col > 0 ? gap / 2 : 0);
      const right = (col + 1) * columnWidth - (col < columns - 1 ? gap / 2 : 0);
      if (rect.left < right && rect.right > left) hits.push(index);
    }
  }
  return hits;
}

export function combineSelection(base: readonly number[], hits: readonly number[], mode: MarqueeMode): number[] {
  if (mode === "replace") return [...hits];
  const result = new Set(base);
  for (const hit of hits) {
    if (mode === "add") result.add(hit);
    else if (result.has(hit)) result.delete(hit);
    else result.add(hit);
  }
  return [...result];
}

export function sameSelection(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(a);
  return b.every((i) => set.has(i));
}

export function marqueeMode(ctrl: boolean, shift: boolean): MarqueeMode {
  return ctrl ? "toggle" : shift ? "add" : "replace";
}

// How far one animation frame scrolls while the pointer is near the scroller's edges: negative
// up, positive down, 0 outside the 24 px bands.
export function autoScrollStep(y: number, visibleTop: number, bottom: number): number {
  const band = 24;
  const most = 18;
  if (y < visibleTop + band) return -Math.min(most, visibleTop + band - y);
  if (y > bottom - band) return Math.min(most, y - (bottom - band));
  return 0;
}
