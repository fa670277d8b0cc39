import { afterEach, describe, expect, it } from "vitest";
import { listenForInput } from "./input";
import { testSession } from "./testing/session";

const mouse = (type: string, x: number, y: number) => window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y }));
const key = (type: string, init: KeyboardEventInit, target: EventTarget = document) => {
  const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

afterEach(() => {
  document.body.innerHTML = "";
});

describe("listenForInput", () => {
  it("takes the editor's keys from the document, not those typed into a field", () => {
    const editor = testSession();
    const effect = new AbortController();
    listenForInput(editor.session, effect.signal);
    expect(key("keydown", { key: "r", code: "KeyR" }).defaultPrevented).toBe(true);
    expect(editor.session.state.tool).toBe("rect");
    expect(key("keydown", { key: "q", code: "KeyQ" }).defaultPrevented).toBe(false);
    const field = document.body.appendChild(document.createElement("input"));
    expect(key("keydown", { key: "c", code: "KeyC" }, field).defaultPrevented).toBe(false);
    expect(editor.session.state.tool).toBe("rect");
    // Ctrl+Z on another keyboard layout.
    expect(key("keydown", { key: "я", code: "KeyZ", ctrlKey: true }).defaultPrevented).toBe(true);
    effect.abort();
  });

  it("follows a drag on the whole window until the release", () => {
    const editor = testSession();
    const effect = new AbortController();
    listenForInput(editor.session, effect.signal);
    editor.press({ x: 10, y: 10 });
    mouse("mousemove", 50, 10);
    mouse("mouseup", 900, 900);
    expect(editor.doc().shapes).toEqual([expect.objectContaining({ points: [10, 10, 50, 10] })]);
    effect.abort();
  });

  it("hears nothing more once its signal has ended, even in the middle of a pan", () => {
    const editor = testSession();
    const effect = new AbortController();
    listenForInput(editor.session, effect.signal);
    key("keydown", { key: " ", code: "Space" });
    editor.press({ x: 100, y: 100 });
    mouse("mousemove", 120, 100);
    expect(editor.session.state.view.pan).toEqual({ x: 20, y: 0 });
    effect.abort();
    mouse("mousemove", 300, 300);
    mouse("mouseup", 300, 300);
    key("keyup", { key: " ", code: "Space" });
    expect(editor.session.state).toMatchObject({ panning: true, spaceHeld: true, view: { pan: { x: 20, y: 0 } } });
  });
});
