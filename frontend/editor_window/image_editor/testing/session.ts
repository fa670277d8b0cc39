// An editing session over a canvas that maps window positions one to one onto image points and
// records what it is asked to sketch, with the pointer and keys as a person uses them.
import type { KeyPress } from "../commands";
import { type Canvas, type CanvasPointerDown, EditSession } from "../edit_session";
import { newEditorStore } from "../editor_state";
import type { Point, Size } from "../view";

export function testSession(image: Size | null = { width: 300, height: 200 }) {
  const sketched: string[] = [];
  const canvas: Canvas = {
    imagePoint: ({ clientX, clientY }) => ({ x: clientX, y: clientY }),
    beginSketch: (shape) => sketched.push(`begin ${shape.type}`),
    extendSketch: (shape) => sketched.push(`extend ${shape.type}`),
    endSketch: (kept) => sketched.push(kept ? "end kept" : "end dropped"),
  };
  const session = new EditSession(newEditorStore(), canvas);
  session.setImage(image);
  session.view({ type: "resize", viewport: { width: 800, height: 600 } });
  let prevented = 0;

  const press = (at: Point, more: Partial<CanvasPointerDown> = {}) =>
    session.pointerDown({
      button: 0,
      clientX: at.x,
      clientY: at.y,
      shiftKey: false,
      shapeId: "",
      onCropFrame: false,
      onFrame: false,
      preventDefault: () => (prevented += 1),
      ...more,
    });
  const move = (at: Point, shift = false) => session.pointerMove({ clientX: at.x, clientY: at.y, shiftKey: shift });
  const drag = (from: Point, to: Point, shift = false) => {
    press(from);
    move({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }, shift);
    move(to, shift);
    session.pointerUp();
  };
  // A key as `shortcutKey` reads it; whether the editor took it.
  const key = (name: string, modifiers: Partial<Omit<KeyPress, "key">> = {}) =>
    session.keyDown({ key: name, ctrl: false, shift: false, alt: false, ...modifiers });

  return {
    session,
    sketched,
    press,
    move,
    drag,
    key,
    prevented: () => prevented,
    doc: () => session.state.history.present.doc,
  };
}
