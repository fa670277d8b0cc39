// The crop tool: entered with the applied crop pending (or the whole image), a drag beside the
// pending crop's frame spans a new one; applying it or cancelling leaves for the select tool.
import { appliedCrop, isTooSmall, sameRect, spannedRect, wholeImage } from "./geometry";
import type { ToolHost, ToolPointerDown, ToolPointerMove, ToolState } from "./tool_state";
import type { Point } from "./view";

export class CropTool implements ToolState {
  private start: Point | null = null;

  constructor(private readonly host: ToolHost) {}

  get dragging(): boolean {
    return this.start !== null;
  }

  readonly cancellable = true;

  onEnter(): void {
    this.host.update({ pendingCrop: this.host.state.history.present.doc.crop ?? wholeImage(this.host.image) });
  }

  onExit(): void {
    this.start = null;
    this.host.update({ pendingCrop: null });
  }

  // The pending crop's own frame is dragged by its node.
  onPointerDown({ at, onCropFrame }: ToolPointerDown): void {
    if (onCropFrame) return;
    this.start = at;
    this.host.update({ pendingCrop: { x: at.x, y: at.y, w: 0, h: 0 } });
  }

  onPointerMove({ at, shift }: ToolPointerMove): void {
    if (this.start) this.host.update({ pendingCrop: spannedRect(this.start, at, shift) });
  }

  // A drag too small to mean a crop puts the one before back.
  onPointerUp(): void {
    if (!this.start) return;
    this.start = null;
    const { pendingCrop, history } = this.host.state;
    if (pendingCrop && isTooSmall(pendingCrop)) this.host.update({ pendingCrop: history.present.doc.crop ?? wholeImage(this.host.image) });
  }

  onCancel(): void {
    this.host.setTool("select");
  }

  apply(): void {
    const crop = appliedCrop(this.host.state.pendingCrop, this.host.image);
    this.host.change((d) => (sameRect(d.crop, crop) ? d : { ...d, crop }));
    this.host.setTool("select");
  }

  reset(): void {
    this.host.update({ pendingCrop: wholeImage(this.host.image) });
  }
}
