// The marquee as a small machine: idle → pressed (under 5 px) → drawing, with one step per
// animation frame from an injected frame scheduler, so tests drive the frames by hand.
import {
  autoScrollStep,
  combineSelection,
  type HitLayout,
  type MarqueeMode,
  marqueeHits,
  type Point,
  type Rect,
  rectFromPoints,
  sameSelection,
} from "./marquee";
import { DRAG_THRESHOLD } from "./press";

export interface Frames {
  request(step: () => void): number;
  cancel(id: number): void;
}

export interface ScrollView {
  // The scroller's box in client coordinates.
  box(): { left: number; top: number; bottom: number; right: number };
  scrollTop(): number;
  scrollLeft(): number;
  setScrollTop(top: number): void;
  // The host's top left in client coordinates (the rectangle is drawn in host coordinates).
  hostOrigin(): Point;
}

export interface MarqueeSink {
  select(selection: number[], anchor: number | null): void;
  draw(rect: Rect | null): void;
}

type State =
  | { kind: "idle" }
  | { kind: "active"; start: Point; client: Point; base: number[]; mode: MarqueeMode; drawing: boolean; last: number[] };

export class MarqueeController {
  private state: State = { kind: "idle" };
  private frame: number | null = null;

  constructor(
    private readonly frames: Frames,
    private readonly view: ScrollView,
    private readonly layout: () => HitLayout,
    private readonly sink: MarqueeSink,
  ) {}

  get active(): boolean {
    return this.state.kind === "active";
  }

  private toContent(client: Point): Point {
    const box = this.view.box();
    return { x: client.x - box.left + this.view.scrollLeft(), y: client.y - box.top + this.view.scrollTop() };
  }

  start(client: Point, mode: MarqueeMode, base: readonly number[]): void {
    this.state = {
      kind: "active",
      start: this.toContent(client),
      client,
      base: [...base],
      mode,
      drawing: false,
      last: [...base],
    };
  }

  move(client: Point): void {
    if (this.state.kind !== "active") return;
    this.state.client = client;
    this.requestStep();
  }

  // A scroll anywhere moves the rectangle's far corner through the content.
  scrolled(): void {
    if (this.state.kind === "active") this.requestStep();
  }

  end(lastStep: boolean): void {
    if (this.state.kind !== "active") return;
    if (lastStep) this.step();
    this.stop();
  }

  private stop(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    this.state = { kind: "idle" };
    this.sink.draw(null);
  }

  private requestStep(): void {
    if (this.frame !== null) return;
    this.frame = this.frames.request(() => {
      this.frame = null;
      this.step();
    });
  }

  private step(): void {
    const s = this.state;
    if (s.kind !== "active") return;
    let current = this.toContent(s.client);
    if (!s.drawing) {
      if (Math.hypot(current.x - s.start.x, current.y - s.start.y) < DRAG_THRESHOLD) return;
      s.drawing = true;
    }
    const layout = this.layout();
    const box = this.view.box();
    const visibleTop = box.top + layout.topOffset;
    const dy = autoScrollStep(s.client.y, visibleTop, box.bottom);
    if (dy !== 0) {
      const before = this.view.scrollTop();
      this.view.setScrollTop(before + dy);
      if (this.view.scrollTop() !== before) {
        current = this.toContent(s.client);
        this.requestStep();
      }
    }
    const rect = rectFromPoints(s.start, current);
    const hits = marqueeHits(rect, layout);
    const next = combineSelection(s.base, hits, s.mode);
    if (!sameSelection(next, s.last)) {
      s.last = next;
      const anchor = hits.length === 0 ? null : current.y >= s.start.y ? hits[hits.length - 1]! : hits[0]!;
      this.sink.select(next, anchor);
    }
    this.sink.draw(this.clipped(rect, layout.topOffset));
  }

  // The rectangle in host coordinates, clipped to the scroller's visible area below the top offset.
  private clipped(rect: Rect, topOffset: number): Rect {
    const box = this.view.box();
    const origin = this.view.hostOrigin();
    const dx = box.left - this.view.scrollLeft() - origin.x;
    const dy = box.top - this.view.scrollTop() - origin.y;
    const clip = {
      left: box.left - origin.x,
      top: box.top + topOffset - origin.y,
      right: box.right - origin.x,
      bottom: box.bottom - origin.y,
    };
    return {
      left: Math.max(clip.left, rect.left + dx),
      top: Math.max(clip.top, rect.top + dy),
      right: Math.min(clip.right, rect.right + dx),
      bottom: Math.min(clip.bottom, rect.bottom + dy),
    };
  }
}
