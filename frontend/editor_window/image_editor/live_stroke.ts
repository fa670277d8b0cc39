// The pen stroke being drawn, on a small canvas over the view: each pointer move draws just its new
// segment, and the canvas covers only the stroke (growing when the stroke leaves it), so a frame
// repaints a few pixels instead of a whole layer. The finished stroke is drawn with the document;
// the canvas is then emptied for the next stroke.
import type { Rect } from "./document";
import type { Point, Size } from "./view";

export interface LiveStrokeStyle {
  color: string;
  // In screen pixels.
  width: number;
  opacity: number;
  multiply: boolean;
}

export interface ScreenBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

// How far the canvas reaches past the stroke, so that it seldom has to grow.
export const GROW_MARGIN = 160;

// The canvas's part that `points` of a line `width` wide need, with `margin` to spare, kept
// inside the viewport.
export function coveringBox(box: ScreenBox | null, points: Point[], width: number, margin: number, viewport: Size): ScreenBox {
  const reach = width / 2 + margin;
  let left = box ? box.x : Infinity;
  let top = box ? box.y : Infinity;
  let right = box ? box.x + box.w : -Infinity;
  let bottom = box ? box.y + box.h : -Infinity;
  for (const p of points) {
    left = Math.min(left, p.x - reach);
    top = Math.min(top, p.y - reach);
    right = Math.max(right, p.x + reach);
    bottom = Math.max(bottom, p.y + reach);
  }
  const x = Math.max(0, Math.floor(left));
  const y = Math.max(0, Math.floor(top));
  return { x, y, w: Math.max(1, Math.min(viewport.width, Math.ceil(right)) - x), h: Math.max(1, Math.min(viewport.height, Math.ceil(bottom)) - y) };
}

// An image rectangle on screen, where the view turns it by quarter turns only.
export function screenBoxOf(toScreen: { point(p: Point): Point }, rect: Rect): ScreenBox {
  const a = toScreen.point({ x: rect.x, y: rect.y });
  const b = toScreen.point({ x: rect.x + rect.w, y: rect.y + rect.h });
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) };
}

function contains(box: ScreenBox, p: Point, reach: number, viewport: Size): boolean {
  const inside = (v: number, low: number, high: number, limit: number) => (v - reach >= low || low <= 0) && (v + reach <= high || high >= limit);
  return inside(p.x, box.x, box.x + box.w, viewport.width) && inside(p.y, box.y, box.y + box.h, viewport.height);
}

// The canvas that live strokes draw on, one for the editor's whole life. WebKit takes several
// frames the first time a canvas draws a line with round ends; with a canvas of each stroke's own,
// every stroke's first move came that late. This one draws an invisible line as it is made and
// stays in the page, emptied, between strokes.
export class StrokeCanvas {
  readonly element: HTMLCanvasElement;
  // The stroke drawing on it now; a stroke that has ended empties it only while it is still its.
  owner: LiveStroke | null = null;

  constructor(parent: HTMLElement) {
    this.element = document.createElement("canvas");
    this.element.className = "image-canvas__live-stroke";
    this.element.width = this.element.height = 2 * GROW_MARGIN;
    parent.append(this.element);
    const context = this.element.getContext("2d");
    if (!context) return;
    Object.assign(context, { strokeStyle: "rgba(0, 0, 0, 0.004)", lineWidth: 2, lineCap: "round", lineJoin: "round" });
    context.beginPath();
    context.moveTo(1, 1);
    context.lineTo(3, 2);
    context.lineTo(2, 4);
    context.stroke();
  }

  empty(): void {
    const { element } = this;
    const context = element.getContext("2d");
    context?.setTransform(1, 0, 0, 1, 0, 0);
    context?.clearRect(0, 0, element.width, element.height);
  }

  remove(): void {
    this.element.remove();
  }
}

export class LiveStroke {
  private readonly points: Point[] = [];
  private box: ScreenBox | null = null;

  constructor(
    private readonly canvas: StrokeCanvas,
    private readonly style: LiveStrokeStyle,
    private readonly viewport: Size,
    private readonly pixelRatio: number,
    // The applied crop on screen: nothing is drawn outside it.
    private readonly clip: ScreenBox | null,
  ) {
    canvas.owner = this;
    // The stroke's opacity and blending apply to it as a whole, as they will once it is finished.
    Object.assign(canvas.element.style, { opacity: String(style.opacity), mixBlendMode: style.multiply ? "multiply" : "" });
  }

  add(point: Point): void {
    this.points.push(point);
    if (!this.box || !contains(this.box, point, this.style.width / 2, this.viewport)) {
      this.box = coveringBox(this.box, this.points, this.style.width, GROW_MARGIN, this.viewport);
      this.place(this.box);
      this.draw(this.points);
    } else {
      this.draw(this.points.slice(-2));
    }
  }

  // Empties the canvas, unless a later stroke has taken it meanwhile.
  dispose(): void {
    if (this.canvas.owner !== this) return;
    this.canvas.owner = null;
    this.canvas.empty();
  }

  // A resize empties the canvas: the caller draws the whole stroke again.
  private place(box: ScreenBox): void {
    const { pixelRatio } = this;
    const canvas = this.canvas.element;
    canvas.width = Math.ceil(box.w * pixelRatio);
    canvas.height = Math.ceil(box.h * pixelRatio);
    Object.assign(canvas.style, { left: `${box.x}px`, top: `${box.y}px`, width: `${box.w}px`, height: `${box.h}px` });
  }

  private draw(points: Point[]): void {
    const context = this.canvas.element.getContext("2d");
    const box = this.box;
    const first = points[0];
    if (!context || !box || !first) return;
    context.setTransform(this.pixelRatio, 0, 0, this.pixelRatio, -box.x * this.pixelRatio, -box.y * this.pixelRatio);
    context.save();
    if (this.clip) {
      context.beginPath();
      context.rect(this.clip.x, this.clip.y, this.clip.w, this.clip.h);
      context.clip();
    }
    context.strokeStyle = this.style.color;
    context.lineWidth = this.style.width;
    context.lineCap = "round";
    context.lineJoin = "round";
    context.beginPath();
    context.moveTo(first.x, first.y);
    // A single point draws as a dot.
    for (const p of points.length > 1 ? points.slice(1) : points) context.lineTo(p.x, p.y);
    context.stroke();
    context.restore();
  }
}
