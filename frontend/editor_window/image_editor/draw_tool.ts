// The tools that draw a shape with a drag (pen, highlighter, arrow, rectangle, ellipse, pixelate):
// idle, or drawing from a start point; the shape joins the document when the drag ends, if it is
// large enough to mean one.
import { sizeFactor } from "./view";
import type { Shape } from "./document";
import { type DrawingTool, beginShape, extendShape, finishShape } from "./shape_drawing";
import type { ToolHost, ToolPointerDown, ToolPointerMove, ToolState } from "./tool_state";
import type { Point } from "./view";

export class DrawTool implements ToolState {
  private drag: { start: Point; shape: Shape } | null = null;

  constructor(
    private readonly host: ToolHost,
    private readonly kind: DrawingTool,
  ) {}

  get dragging(): boolean {
    return this.drag !== null;
  }

  get cancellable(): boolean {
    return this.drag !== null;
  }

  onPointerDown({ at }: ToolPointerDown): void {
    const { color, width } = this.host.state;
    const shape = beginShape(this.kind, at, { color, width }, sizeFactor(this.host.image));
    this.drag = { start: at, shape };
    this.host.update({ drawing: shape });
    this.host.sketch.beginSketch(shape, at);
  }

  onPointerMove({ at, shift }: ToolPointerMove): void {
    const drag = this.drag;
    if (!drag) return;
    drag.shape = extendShape(drag.shape, drag.start, at, shift);
    this.host.sketch.extendSketch(drag.shape, at);
  }

  onPointerUp(): void {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    const shape = finishShape(drag.shape, this.host.image);
    this.host.update({ drawing: null });
    if (shape) this.host.change((doc) => ({ ...doc, shapes: [...doc.shapes, shape] }));
    this.host.sketch.endSketch(shape !== null);
  }

  onCancel(): void {
    this.drop();
  }

  onExit(): void {
    this.drop();
  }

  private drop(): void {
    if (!this.drag) return;
    this.drag = null;
    this.host.update({ drawing: null });
    this.host.sketch.endSketch(false);
  }
}
