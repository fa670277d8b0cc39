import { describe, expect, it } from "vitest";
import { COLOR_PRESETS, HIGHLIGHTER_OPACITY } from "./constants";
import { testSession } from "./testing/session";
import type { Tool } from "./tools";

describe("the drawing tools", () => {
  it.each([
    ["pen", { type: "pen", points: [10, 20, 30, 40, 50, 60], opacity: 1, width: 4 }],
    ["highlighter", { type: "pen", points: [10, 20, 30, 40, 50, 60], opacity: HIGHLIGHTER_OPACITY, width: 12, composite: "multiply" }],
    ["arrow", { type: "arrow", points: [10, 20, 50, 60] }],
    ["rect", { type: "rect", x: 10, y: 20, w: 40, h: 40 }],
    ["ellipse", { type: "ellipse", x: 30, y: 40, rx: 20, ry: 20 }],
    ["blur", { type: "blur", x: 10, y: 20, w: 40, h: 40 }],
  ] as const)("a %s drag adds one shape, sketched while drawn", (tool, expected) => {
    const editor = testSession();
    editor.session.chooseTool(tool);
    editor.press({ x: 10, y: 20 });
    expect(editor.session.state.drawing?.type).toBe(expected.type);
    editor.move({ x: 30, y: 40 });
    editor.move({ x: 50, y: 60 });
    editor.session.pointerUp();
    expect(editor.session.state.drawing).toBeNull();
    expect(editor.doc().shapes).toEqual([expect.objectContaining(expected)]);
    expect(editor.session.state.history.past).toHaveLength(1);
    expect(editor.sketched).toEqual([`begin ${expected.type}`, `extend ${expected.type}`, `extend ${expected.type}`, "end kept"]);
  });

  it.each(["arrow", "rect", "ellipse", "blur"] as const)("a %s drag of a pixel makes nothing", (tool) => {
    const editor = testSession();
    editor.session.chooseTool(tool);
    editor.drag({ x: 100, y: 100 }, { x: 101, y: 101 });
    expect(editor.doc().shapes).toEqual([]);
    expect(editor.session.state.history.past).toHaveLength(0);
    expect(editor.sketched.at(-1)).toBe("end dropped");
  });

  it("a click with the pen leaves a dot; a pixelated area is kept inside the image", () => {
    const editor = testSession();
    editor.press({ x: 5, y: 5 });
    editor.session.pointerUp();
    editor.session.chooseTool("blur");
    editor.drag({ x: 280, y: 180 }, { x: 340, y: 260 });
    expect(editor.doc().shapes).toEqual([
      expect.objectContaining({ type: "pen", points: [5, 5, 5.01, 5] }),
      expect.objectContaining({ type: "blur", x: 280, y: 180, w: 20, h: 20 }),
    ]);
  });

  it("Shift squares a rectangle and snaps an arrow to 45 degrees", () => {
    const editor = testSession();
    editor.session.chooseTool("rect");
    editor.drag({ x: 10, y: 10 }, { x: 50, y: 30 }, true);
    editor.session.chooseTool("arrow");
    editor.drag({ x: 0, y: 0 }, { x: 100, y: 90 }, true);
    const [rect, arrow] = editor.doc().shapes;
    expect(rect).toMatchObject({ x: 10, y: 10, w: 40, h: 40 });
    expect(arrow).toMatchObject({ points: [0, 0, 95.131, 95.131] });
  });

  it("draws in the chosen colour and width, scaled for a large image", () => {
    const editor = testSession({ width: 4000, height: 3000 });
    editor.session.setColor(COLOR_PRESETS[3]);
    editor.session.setWidth(8);
    editor.drag({ x: 10, y: 10 }, { x: 90, y: 10 });
    expect(editor.doc().shapes[0]).toMatchObject({ color: COLOR_PRESETS[3], width: 32 });
  });

  it.each([
    ["Escape", (editor: ReturnType<typeof testSession>) => expect(editor.key("escape")).toBe(true)],
    ["another tool", (editor: ReturnType<typeof testSession>) => editor.session.chooseTool("rect")],
  ])("%s in the middle of a drag drops the shape", (_name, leave) => {
    const editor = testSession();
    editor.press({ x: 10, y: 10 });
    editor.move({ x: 60, y: 10 });
    leave(editor);
    expect(editor.session.state.drawing).toBeNull();
    expect(editor.sketched.at(-1)).toBe("end dropped");
    editor.move({ x: 90, y: 10 });
    editor.session.pointerUp();
    expect(editor.doc().shapes).toEqual([]);
    expect(editor.sketched.filter((entry) => entry.startsWith("extend"))).toHaveLength(1);
  });

  it("hears nothing before the image has loaded, nor while a text box is open", () => {
    const unloaded = testSession(null);
    unloaded.drag({ x: 10, y: 10 }, { x: 60, y: 60 });
    expect(unloaded.sketched).toEqual([]);
    const editor = testSession();
    editor.session.chooseTool("text");
    editor.press({ x: 10, y: 10 });
    editor.session.chooseTool("pen");
    expect(editor.session.state.tool).toBe("text");
    editor.drag({ x: 10, y: 10 }, { x: 60, y: 60 });
    expect(editor.sketched).toEqual([]);
  });
});

describe("the select tool", () => {
  it("a press picks the shape under it, or none; Escape lets it go", () => {
    const editor = testSession();
    editor.session.chooseTool("rect");
    editor.drag({ x: 10, y: 10 }, { x: 60, y: 60 });
    const [shape] = editor.doc().shapes;
    editor.session.chooseTool("select");
    editor.press({ x: 20, y: 20 }, { shapeId: shape!.id });
    expect(editor.session.state.selected).toBe(shape!.id);
    editor.press({ x: 200, y: 150 }, { shapeId: "image" });
    expect(editor.session.state.selected).toBeNull();
    editor.press({ x: 20, y: 20 }, { shapeId: shape!.id });
    expect(editor.key("escape")).toBe(true);
    expect(editor.session.state.selected).toBeNull();
    // Nothing left to let go: Escape is the page's again.
    expect(editor.key("escape")).toBe(false);
  });

  it("a press on a frame's handle is the frame's, not the tool's", () => {
    const editor = testSession();
    editor.session.chooseTool("select");
    editor.session.update({ selected: "kept" });
    editor.press({ x: 20, y: 20 }, { onFrame: true });
    expect(editor.session.state.selected).toBe("kept");
  });
});

describe("the text tool", () => {
  it("a press opens a box that keeps the focus; its text becomes a shape, a blank one nothing", () => {
    const editor = testSession();
    editor.session.chooseTool("text");
    editor.press({ x: 40, y: 50 });
    expect(editor.prevented()).toBe(1);
    expect(editor.session.state.textBox).toMatchObject({ isNew: true, shape: { x: 40, y: 50, text: "", fontSize: 24 } });
    editor.session.tools.text.commit("  ");
    expect(editor.session.state.textBox).toBeNull();
    expect(editor.doc().shapes).toEqual([]);
    editor.press({ x: 40, y: 50 });
    editor.session.tools.text.commit("Hello");
    // A second commit, as a blur after the save's, changes nothing.
    editor.session.tools.text.commit("Hello again");
    expect(editor.doc().shapes).toEqual([expect.objectContaining({ type: "text", text: "Hello" })]);
  });

  it.each([
    ["changed text replaces it", "Bye", [expect.objectContaining({ text: "Bye" })], 2],
    ["the same text is no step", "Hello", [expect.objectContaining({ text: "Hello" })], 1],
    ["blank text removes it", "", [], 2],
  ])("a press on a text opens it: %s", (_name, text, shapes, steps) => {
    const editor = testSession();
    editor.session.chooseTool("text");
    editor.press({ x: 40, y: 50 });
    editor.session.tools.text.commit("Hello");
    const [shape] = editor.doc().shapes;
    editor.press({ x: 45, y: 55 }, { shapeId: shape!.id });
    expect(editor.session.state.textBox).toEqual({ shape, isNew: false });
    editor.session.tools.text.commit(text);
    expect(editor.doc().shapes).toEqual(shapes);
    expect(editor.session.state.history.past).toHaveLength(steps);
  });
});

describe("the crop tool", () => {
  const whole = { x: 0, y: 0, w: 300, h: 200 };

  it("starts from the whole image; a drag spans a new crop, which Enter applies and leaves for Select", () => {
    const editor = testSession();
    editor.session.chooseTool("crop");
    expect(editor.session.state.pendingCrop).toEqual(whole);
    editor.drag({ x: 50, y: 40 }, { x: 150, y: 120 });
    expect(editor.session.state.pendingCrop).toEqual({ x: 50, y: 40, w: 100, h: 80 });
    expect(editor.key("enter")).toBe(true);
    expect(editor.doc().crop).toEqual({ x: 50, y: 40, w: 100, h: 80 });
    expect(editor.session.state).toMatchObject({ tool: "select", pendingCrop: null });
    // Back in the crop tool, the applied crop is the pending one.
    editor.session.chooseTool("crop");
    expect(editor.session.state.pendingCrop).toEqual({ x: 50, y: 40, w: 100, h: 80 });
  });

  it("a drag too small puts the crop before back; the frame's own drag is the frame's", () => {
    const editor = testSession();
    editor.session.chooseTool("crop");
    editor.drag({ x: 50, y: 40 }, { x: 51, y: 41 });
    expect(editor.session.state.pendingCrop).toEqual(whole);
    editor.press({ x: 100, y: 100 }, { onCropFrame: true });
    expect(editor.session.state.pendingCrop).toEqual(whole);
    expect(editor.session.tools.crop.dragging).toBe(false);
  });

  it.each([
    ["Escape", (editor: ReturnType<typeof testSession>) => editor.key("escape")],
    ["applying the whole image", (editor: ReturnType<typeof testSession>) => {
      editor.session.tools.crop.reset();
      editor.key("enter");
    }],
  ])("%s changes nothing and leaves for Select", (_name, leave) => {
    const editor = testSession();
    editor.session.chooseTool("crop");
    editor.drag({ x: 50, y: 40 }, { x: 150, y: 120 });
    leave(editor);
    expect(editor.doc().crop).toBeNull();
    expect(editor.session.state.history.past).toHaveLength(0);
    expect(editor.session.state).toMatchObject({ tool: "select", pendingCrop: null });
  });

  it("a save applies the pending crop and commits the open text", () => {
    const editor = testSession();
    editor.session.chooseTool("text");
    editor.press({ x: 40, y: 50 });
    editor.session.finishPending("Typed");
    editor.session.chooseTool("crop");
    editor.drag({ x: 50, y: 40 }, { x: 150, y: 120 });
    editor.session.finishPending(undefined);
    expect(editor.doc()).toMatchObject({ crop: { x: 50, y: 40, w: 100, h: 80 }, shapes: [expect.objectContaining({ text: "Typed" })] });
    expect(editor.session.state.tool).toBe("select");
  });
});

describe("choosing a tool", () => {
  it.each(["select", "pen", "text", "crop"] as Tool[])("to %s lets the selection go and centres the view", (tool) => {
    const editor = testSession();
    editor.session.update({ selected: "shape" });
    editor.session.view({ type: "pan", by: { x: 30, y: -20 } });
    editor.session.chooseTool(tool);
    expect(editor.session.state).toMatchObject({ tool, selected: null, view: { pan: { x: 0, y: 0 } } });
  });
});

describe("panning", () => {
  it.each([
    ["the middle button", (editor: ReturnType<typeof testSession>) => editor.press({ x: 100, y: 100 }, { button: 1 })],
    ["any press with Space held", (editor: ReturnType<typeof testSession>) => {
      expect(editor.key(" ")).toBe(true);
      editor.press({ x: 100, y: 100 });
    }],
  ])("%s drags the view, not a shape, until the release", (_name, start) => {
    const editor = testSession();
    start(editor);
    expect(editor.prevented()).toBe(1);
    expect(editor.session.state.panning).toBe(true);
    editor.move({ x: 110, y: 95 });
    editor.move({ x: 130, y: 90 });
    editor.session.pointerUp();
    editor.move({ x: 200, y: 200 });
    expect(editor.session.state).toMatchObject({ panning: false, view: { pan: { x: 30, y: -10 } } });
    expect(editor.sketched).toEqual([]);
    editor.session.keyUp(" ");
    expect(editor.session.state.spaceHeld).toBe(false);
  });
});
