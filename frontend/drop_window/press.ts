// A press that becomes a drag once the pointer has moved 5 px from where it went down, or ends as
// a click when released before.

export const DRAG_THRESHOLD = 5;

export type PressState =
  | { kind: "idle" }
  | { kind: "pressed"; x: number; y: number }
  | { kind: "dragging" };

export type PressEvent =
  | { type: "down"; x: number; y: number }
  | { type: "move"; x: number; y: number }
  | { type: "up" }
  | { type: "cancel" };

export type PressOutcome = "none" | "drag" | "click";

export function pressStep(state: PressState, event: PressEvent): [PressState, PressOutcome] {
  switch (event.type) {
    case "down":
      return [{ kind: "pressed", x: event.x, y: event.y }, "none"];
    case "move":
      if (state.kind !== "pressed") return [state, "none"];
      if (Math.hypot(event.x - state.x, event.y - state.y) < DRAG_THRESHOLD) return [state, "none"];
      return [{ kind: "dragging" }, "drag"];
    case "up":
      return [{ kind: "idle" }, state.kind === "pressed" ? "click" : "none"];
    case "cancel":
      return [{ kind: "idle" }, "none"];
  }
}
