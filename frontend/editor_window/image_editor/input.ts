// The editor hears the keys on the whole document and the pointer on the whole window, so that a
// drag or a pan that ends outside the canvas finishes; all of it until `signal` ends.
import { isTypingTarget, shortcutKey } from "../utilities";
import type { EditSession } from "./edit_session";

export function listenForInput(session: EditSession, signal: AbortSignal): void {
  document.addEventListener(
    "keydown",
    (event) => {
      if (isTypingTarget(event.target)) return;
      const press = { key: shortcutKey(event), ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey };
      if (session.keyDown(press)) event.preventDefault();
    },
    { signal },
  );
  document.addEventListener("keyup", (event) => session.keyUp(event.key), { signal });
  window.addEventListener("mousemove", (event) => session.pointerMove(event), { signal });
  window.addEventListener("mouseup", () => session.pointerUp(), { signal });
}
