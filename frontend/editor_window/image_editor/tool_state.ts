// What a tool is: a state the editor is in, entered and left, that hears the pointer while it is
// active. Each tool keeps its own gesture (idle, or the drag it is in) to itself.
import type { EditDocument, Shape } from "./document";
import type { EditorState } from "./editor_state";
import type { Tool } from "./tools";
import type { Point, Size } from "./view";

// A press on the canvas, at an image point.
export interface ToolPointerDown {
  at: Point;
  // The id of the canvas node pressed, "" for none.
  shapeId: string;
  onCropFrame: boolean;
  preventDefault(): void;
}

export interface ToolPointerMove {
  at: Point;
  shift: boolean;
}

export interface ToolState {
  onEnter?(): void;
  onExit?(): void;
  onPointerDown?(pointer: ToolPointerDown): void;
  // Whether a drag of this tool's is under way: only then does it hear the pointer move and up.
  readonly dragging?: boolean;
  onPointerMove?(pointer: ToolPointerMove): void;
  onPointerUp?(): void;
  // Whether Escape has something to give up, and giving it up.
  readonly cancellable?: boolean;
  onCancel?(): void;
}

// A shape being drawn shows on screen through these without a render per pointer move.
export interface Sketch {
  beginSketch(shape: Shape, at: Point): void;
  extendSketch(shape: Shape, at: Point): void;
  endSketch(kept: boolean): void;
}

// What the tools may see and change of the editor.
export interface ToolHost {
  readonly state: EditorState;
  readonly image: Size;
  readonly sketch: Sketch;
  update(patch: Partial<EditorState>): void;
  change(update: (doc: EditDocument) => EditDocument): void;
  setTool(tool: Tool): void;
}
