// The select tool: a press picks the shape under it or none. Moving and transforming the picked
// shape belong to its node's frame.
import type { ToolHost, ToolPointerDown, ToolState } from "./tool_state";

export class SelectTool implements ToolState {
  constructor(private readonly host: ToolHost) {}

  onPointerDown({ shapeId }: ToolPointerDown): void {
    const { doc } = this.host.state.history.present;
    this.host.update({ selected: doc.shapes.some((s) => s.id === shapeId) ? shapeId : null });
  }

  get cancellable(): boolean {
    return this.host.state.selected !== null;
  }

  onCancel(): void {
    this.host.update({ selected: null });
  }
}
