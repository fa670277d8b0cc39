// One image's editing: the editor's state, the tool states that change it, the routing of the
// pointer and the keys to the active tool, the commands and the pan, and the history and view
// changes they make. Nothing here draws; the canvas on screen is reached through `Canvas`.
import { type KeyPress, commandForKey } from "./commands";
import type { EditDocument, Shape } from "./document";
import { type EditorState, type EditorStore, imageSize, shownArea } from "./editor_state";
import { type HistoryAction, historyReducer } from "./history";
import type { Sketch, ToolHost, ToolState } from "./tool_state";
import { type Tool, type ToolStates, createTools } from "./tools";
import { type Point, type Size, type ViewAction, viewReducer } from "./view";

// A pointer position in the window, as a mouse event has it.
export interface WindowPointer {
  clientX: number;
  clientY: number;
  shiftKey: boolean;
}

export interface CanvasPointerDown extends WindowPointer {
  button: number;
  // The id of the canvas node pressed, "" for none.
  shapeId: string;
  onCropFrame: boolean;
  // On a frame's handle, which moves its node by itself.
  onFrame: boolean;
  preventDefault(): void;
}

export interface Canvas extends Sketch {
  // The image point under a window position; null while the canvas is not shown.
  imagePoint(pointer: WindowPointer): Point | null;
}

export class EditSession implements ToolHost {
  readonly tools: ToolStates;
  // Where the last pointer position of a pan was, while one is under way.
  private panFrom: Point | null = null;

  constructor(
    readonly store: EditorStore,
    private readonly canvas: Canvas,
  ) {
    this.tools = createTools(this);
  }

  get state(): EditorState {
    return this.store.state;
  }

  get image(): Size {
    return imageSize(this.state);
  }

  get sketch(): Sketch {
    return this.canvas;
  }

  get activeTool(): ToolState {
    return this.tools[this.state.tool];
  }

  update(patch: Partial<EditorState>): void {
    this.store.dispatch(patch);
  }

  history(action: HistoryAction): void {
    this.update({ history: historyReducer(this.state.history, action) });
  }

  change(update: (doc: EditDocument) => EditDocument): void {
    this.history({ type: "change", update });
  }

  replaceShape(id: string, next: Shape | null): void {
    this.change((d) => ({ ...d, shapes: next ? d.shapes.map((s) => (s.id === id ? next : s)) : d.shapes.filter((s) => s.id !== id) }));
  }

  view(action: ViewAction): void {
    this.update({ view: viewReducer(this.state.view, action) });
  }

  // The shown area whole in the view, no larger than `most`.
  fitView(most?: number): void {
    const area = shownArea(this.state);
    this.view({ type: "fit", area: { width: area.w, height: area.h }, rotation: this.state.history.present.doc.rotation, most });
  }

  setImage(image: Size | null): void {
    this.update({ image: image && { width: image.width, height: image.height } });
  }

  // Leaves the active tool's state and enters the next one's.
  setTool(next: Tool): void {
    this.activeTool.onExit?.();
    this.update({ tool: next });
    this.activeTool.onEnter?.();
  }

  // The tool the person chose: the selection goes and the view comes back to the centre. Not
  // while a text box is open.
  chooseTool(next: Tool): void {
    if (this.state.textBox) return;
    this.update({ selected: null });
    this.view({ type: "centre" });
    this.setTool(next);
  }

  setColor(color: string): void {
    this.update({ color });
    const { selected, history } = this.state;
    const shape = history.present.doc.shapes.find((s) => s.id === selected);
    if (shape && shape.type !== "blur") this.replaceShape(shape.id, { ...shape, color });
  }

  setWidth(width: number): void {
    this.update({ width });
  }

  // What a save takes although it is not finished: the open text box with `text` and the
  // pending crop.
  finishPending(text: string | undefined): void {
    const box = this.state.textBox;
    if (box) this.tools.text.commit(text ?? box.shape.text);
    if (this.state.tool === "crop") this.tools.crop.apply();
  }

  // The middle button, or any button while Space is held, pans; the left one goes to the tool.
  pointerDown(pointer: CanvasPointerDown): void {
    const { image, spaceHeld, textBox } = this.state;
    if (!image) return;
    if (pointer.button === 1 || spaceHeld) {
      pointer.preventDefault();
      this.panFrom = { x: pointer.clientX, y: pointer.clientY };
      this.update({ panning: true });
      return;
    }
    if (pointer.button !== 0 || textBox || pointer.onFrame) return;
    const at = this.canvas.imagePoint(pointer);
    if (!at) return;
    this.activeTool.onPointerDown?.({ at, shapeId: pointer.shapeId, onCropFrame: pointer.onCropFrame, preventDefault: pointer.preventDefault });
  }

  pointerMove(pointer: WindowPointer): void {
    const from = this.panFrom;
    if (from) {
      this.panFrom = { x: pointer.clientX, y: pointer.clientY };
      this.view({ type: "pan", by: { x: pointer.clientX - from.x, y: pointer.clientY - from.y } });
    }
    const tool = this.activeTool;
    if (!tool.dragging) return;
    const at = this.canvas.imagePoint(pointer);
    if (at) tool.onPointerMove?.({ at, shift: pointer.shiftKey });
  }

  pointerUp(): void {
    if (this.panFrom) {
      this.panFrom = null;
      this.update({ panning: false });
    }
    const tool = this.activeTool;
    if (tool.dragging) tool.onPointerUp?.();
  }

  // Whether the press was the editor's; not while a text box is open.
  keyDown(press: KeyPress): boolean {
    if (this.state.textBox) return false;
    if (press.key === " " && !press.ctrl && !press.alt) {
      this.update({ spaceHeld: true });
      return true;
    }
    const command = commandForKey(press, this);
    command?.perform(this);
    return command !== undefined;
  }

  keyUp(key: string): void {
    if (key === " ") this.update({ spaceHeld: false });
  }
}
