// Shapes from a drag, and rectangles kept inside the image.
import { MIN_DRAG } from "./constants";
import type { Rect, Rotation } from "./document";
import type { Point, Size } from "./view";

const round3 = (value: number) => Math.round(value * 1000) / 1000;

// The end point turned to the nearest multiple of 45° about the start, at the same length.
export function snap45(start: Point, end: Point): Point {
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const length = Math.hypot(dx, dy);
  const step = Math.PI / 4;
  const angle = Math.round(Math.atan2(dy, dx) / step) * step;
  return { x: round3(start.x + length * Math.cos(angle)), y: round3(start.y + length * Math.sin(angle)) };
}

// The rectangle spanned by a drag; `square` makes it a square in the drag's direction.
export function spannedRect(start: Point, end: Point, square: boolean): Rect {
  let dx = end.x - start.x;
  let dy = end.y - start.y;
  if (square) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  return { x: Math.min(start.x, start.x + dx), y: Math.min(start.y, start.y + dy), w: Math.abs(dx), h: Math.abs(dy) };
}

export function isTooSmall(rect: Rect): boolean {
  return rect.w < MIN_DRAG || rect.h < MIN_DRAG;
}

export function isShortArrow([x0 = 0, y0 = 0, x1 = 0, y1 = 0]: number[]): boolean {
  return Math.hypot(x1 - x0, y1 - y0) < MIN_DRAG;
}

// Whole image pixels inside the image; null when nothing is left.
export function clampToImage(rect: Rect, image: Size): Rect | null {
  const left = Math.max(0, Math.round(rect.x));
  const top = Math.max(0, Math.round(rect.y));
  const right = Math.min(image.width, Math.round(rect.x + rect.w));
  const bottom = Math.min(image.height, Math.round(rect.y + rect.h));
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, w: right - left, h: bottom - top };
}

export function wholeImage(image: Size): Rect {
  return { x: 0, y: 0, w: image.width, h: image.height };
}

export function sameRect(a: Rect | null, b: Rect | null): boolean {
  return a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h);
}

// The crop an applied pending crop stands for: none when empty or the whole image.
export function appliedCrop(pending: Rect | null, image: Size): Rect | null {
  const clamped = pending && clampToImage(pending, image);
  if (!clamped || sameRect(clamped, wholeImage(image))) return null;
  return clamped;
}

// A dragged rectangle kept wholly inside the image, its size unchanged.
export function keepInside(rect: Rect, image: Size): Rect {
  return {
    ...rect,
    x: Math.min(Math.max(0, rect.x), Math.max(0, image.width - rect.w)),
    y: Math.min(Math.max(0, rect.y), Math.max(0, image.height - rect.h)),
  };
}

export function addRotation(rotation: Rotation, degrees: number): Rotation {
  return ((((rotation + degrees) % 360) + 360) % 360) as Rotation;
}
