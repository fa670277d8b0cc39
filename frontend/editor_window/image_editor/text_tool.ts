// The text tool: a press opens the text box on the text shape under it, or for a new one there;
// the box's text joins the document when it is committed, and a blank text removes the shape.
import type { TextShape } from "./document";
import { newShapeId } from "./document";
import type { ToolHost, ToolPointerDown, ToolState } from "./tool_state";
import { sizeFactor } from "./view";

export class TextTool implements ToolState {
  constructor(private readonly host: ToolHost) {}

  onPointerDown({ at, shapeId, preventDefault }: ToolPointerDown): void {
    // The text box about to open keeps the focus.
    preventDefault();
    const { state, image } = this.host;
    const existing = state.history.present.doc.shapes.find((s) => s.id === shapeId && s.type === "text") as TextShape | undefined;
    const shape: TextShape = existing ?? {
      id: newShapeId(),
      type: "text",
      x: at.x,
      y: at.y,
      text: "",
      fontSize: Math.max(12, Math.round(6 * state.width * sizeFactor(image))),
      color: state.color,
      rotation: 0,
    };
    this.host.update({ textBox: { shape, isNew: !existing } });
  }

  // Closes the open text box with `text`; nothing when none is open.
  commit(text: string): void {
    const box = this.host.state.textBox;
    if (!box) return;
    this.host.update({ textBox: null });
    const { shape } = box;
    const blank = text.trim() === "";
    if (box.isNew) {
      if (!blank) this.host.change((d) => ({ ...d, shapes: [...d.shapes, { ...shape, text }] }));
    } else if (blank) {
      this.host.change((d) => ({ ...d, shapes: d.shapes.filter((s) => s.id !== shape.id) }));
    } else if (text !== shape.text) {
      this.host.change((d) => ({ ...d, shapes: d.shapes.map((s) => (s.id === shape.id ? { ...shape, text } : s)) }));
    }
  }
}
