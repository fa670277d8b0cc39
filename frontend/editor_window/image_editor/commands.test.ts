import { describe, expect, it } from "vitest";
import { ALL_COMMANDS, COMMANDS, type KeyPress, TOOL_COMMANDS, commandForKey } from "./commands";
import { testSession } from "./testing/session";

const press = (key: string, modifiers: Partial<Omit<KeyPress, "key">> = {}): KeyPress => ({ key, ctrl: false, shift: false, alt: false, ...modifiers });

describe("the keys", () => {
  it.each([
    ["Ctrl+Z", press("z", { ctrl: true }), "undo"],
    ["Ctrl+Alt+Z", press("z", { ctrl: true, alt: true }), "undo"],
    ["Ctrl+Shift+Z", press("z", { ctrl: true, shift: true }), "redo"],
    ["Ctrl+Y", press("y", { ctrl: true }), "redo"],
    ["Ctrl+0", press("0", { ctrl: true }), "fit"],
    ["Ctrl+1", press("1", { ctrl: true }), "actual-size"],
    ["Ctrl+=", press("=", { ctrl: true }), "zoom-in"],
    ["Ctrl++", press("+", { ctrl: true }), "zoom-in"],
    ["Ctrl+-", press("-", { ctrl: true }), "zoom-out"],
    ["V", press("v"), "tool-select"],
    ["Shift+P", press("p", { shift: true }), "tool-pen"],
    ["H", press("h"), "tool-highlighter"],
    ["A", press("a"), "tool-arrow"],
    ["R", press("r"), "tool-rect"],
    ["O", press("o"), "tool-ellipse"],
    ["T", press("t"), "tool-text"],
    ["B", press("b"), "tool-blur"],
    ["C", press("c"), "tool-crop"],
    ["Ctrl+P", press("p", { ctrl: true }), undefined],
    ["Alt+P", press("p", { alt: true }), undefined],
    ["Q", press("q"), undefined],
    ["Enter outside the crop tool", press("enter"), undefined],
    ["Delete with nothing selected", press("delete"), undefined],
    ["Escape with nothing to give up", press("escape"), undefined],
  ])("%s", (_name, key, name) => {
    expect(commandForKey(key, testSession().session)?.name).toBe(name);
  });

  it.each([
    ["Enter in the crop tool", "crop", null, press("enter"), "apply-crop"],
    ["Escape in the crop tool", "crop", null, press("escape"), "cancel"],
    ["Escape with a selection", "select", "shape", press("escape"), "cancel"],
    ["Delete with a selection", "select", "shape", press("delete"), "delete-selected"],
    ["Backspace with a selection", "select", "shape", press("backspace"), "delete-selected"],
    ["Ctrl+Delete with a selection", "select", "shape", press("delete", { ctrl: true }), undefined],
  ] as const)("%s", (_name, tool, selected, key, name) => {
    const { session } = testSession();
    session.chooseTool(tool);
    session.update({ selected });
    expect(commandForKey(key, session)?.name).toBe(name);
  });

  it("choose no tool before the image has loaded", () => {
    const { session } = testSession(null);
    expect(commandForKey(press("r"), session)).toBeUndefined();
    expect(commandForKey(press("0", { ctrl: true }), session)?.name).toBe("fit");
  });

  it("each key runs one command at most", () => {
    const { session } = testSession();
    for (const key of ["z", "y", "0", "1", "=", "+", "-"]) {
      for (const shift of [false, true]) {
        expect(ALL_COMMANDS.filter((c) => c.keyTest?.(press(key, { ctrl: true, shift }), session)).length).toBeLessThanOrEqual(1);
      }
    }
  });
});

describe("the buttons", () => {
  it("are enabled as the editor allows: tools and turns once loaded, history by its steps, Delete by a selection", () => {
    const unloaded = testSession(null).session.state;
    expect(TOOL_COMMANDS.every((c) => c.enabled?.(unloaded) === false)).toBe(true);
    expect(COMMANDS.rotateLeft.enabled(unloaded)).toBe(false);
    const editor = testSession();
    const enabled = () =>
      [COMMANDS.undo, COMMANDS.redo, COMMANDS.deleteSelected, COMMANDS.rotateRight].map((c) => c.enabled(editor.session.state));
    expect(enabled()).toEqual([false, false, false, true]);
    editor.drag({ x: 10, y: 10 }, { x: 90, y: 10 });
    expect(enabled()).toEqual([true, false, false, true]);
    editor.session.update({ selected: editor.doc().shapes[0]!.id });
    expect(enabled()).toEqual([true, false, true, true]);
    COMMANDS.undo.perform(editor.session);
    expect(enabled()).toEqual([false, true, false, true]);
  });

  it("the active tool's button is pressed", () => {
    const { session } = testSession();
    COMMANDS.rotateLeft.perform(session);
    TOOL_COMMANDS.find((c) => c.name === "tool-arrow")!.perform(session);
    expect(TOOL_COMMANDS.filter((c) => c.active?.(session.state)).map((c) => c.name)).toEqual(["tool-arrow"]);
  });
});

describe("what the commands do", () => {
  it("undo and redo step through the history and let the selection go", () => {
    const editor = testSession();
    editor.drag({ x: 10, y: 10 }, { x: 90, y: 10 });
    editor.drag({ x: 10, y: 50 }, { x: 90, y: 50 });
    const [first, second] = editor.doc().shapes;
    editor.session.update({ selected: second!.id });
    expect(editor.key("z", { ctrl: true })).toBe(true);
    expect(editor.session.state.selected).toBeNull();
    expect(editor.doc().shapes).toEqual([first]);
    expect(editor.key("y", { ctrl: true })).toBe(true);
    expect(editor.doc().shapes).toEqual([first, second]);
  });

  it("Delete removes the selected shape as one step", () => {
    const editor = testSession();
    editor.drag({ x: 10, y: 10 }, { x: 90, y: 10 });
    editor.session.chooseTool("select");
    editor.press({ x: 50, y: 10 }, { shapeId: editor.doc().shapes[0]!.id });
    expect(editor.key("delete")).toBe(true);
    expect(editor.session.state.selected).toBeNull();
    expect(editor.doc().shapes).toEqual([]);
    expect(editor.session.state.history.past).toHaveLength(2);
  });

  it("a colour chosen with a shape selected recolours it, but a pixelated area", () => {
    const editor = testSession();
    editor.drag({ x: 10, y: 10 }, { x: 90, y: 10 });
    editor.session.chooseTool("blur");
    editor.drag({ x: 10, y: 50 }, { x: 90, y: 90 });
    const [pen, blur] = editor.doc().shapes;
    editor.session.chooseTool("select");
    editor.session.update({ selected: pen!.id });
    editor.session.setColor("#000000");
    editor.session.update({ selected: blur!.id });
    editor.session.setColor("#ffffff");
    expect(editor.doc().shapes).toEqual([{ ...pen, color: "#000000" }, blur]);
    expect(editor.session.state.color).toBe("#ffffff");
  });

  it("the turns go round in quarter turns", () => {
    const { session } = testSession();
    COMMANDS.rotateLeft.perform(session);
    expect(session.state.history.present.doc.rotation).toBe(270);
    COMMANDS.rotateRight.perform(session);
    COMMANDS.rotateRight.perform(session);
    expect(session.state.history.present.doc.rotation).toBe(90);
  });

  it("zoom in and out about the centre, Fit fits the shown area, Ctrl+1 shows pixels one to one", () => {
    const { session, key } = testSession({ width: 1504, height: 1104 });
    key("=", { ctrl: true });
    expect(session.state.view.zoom).toBeCloseTo(1.25, 10);
    key("-", { ctrl: true });
    expect(session.state.view.zoom).toBeCloseTo(1, 10);
    session.view({ type: "pan", by: { x: 40, y: 0 } });
    COMMANDS.fit.perform(session);
    // 800 × 600 less the margin over the image.
    expect(session.state.view).toMatchObject({ zoom: 0.5, pan: { x: 0, y: 0 } });
    key("1", { ctrl: true });
    expect(session.state.view.zoom).toBe(1);
  });
});
