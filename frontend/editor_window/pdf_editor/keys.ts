// The editor's keys: what a key press asks for, given the tool mode.
import { hasModifier, shortcutKey } from "../utilities";
import type { PdfMode } from "./tools";

export type KeyAction =
  | { kind: "editing"; name: "undo" | "redo" | "delete" }
  | { kind: "zoom"; direction: "in" | "out" }
  | { kind: "fitWidth" }
  | { kind: "select" };

type Keys = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey">;

export function keyAction(event: Keys, mode: PdfMode): KeyAction | null {
  const ctrl = hasModifier(event as KeyboardEvent);
  const key = shortcutKey(event);
  if (event.key === "Escape") return mode !== "none" ? { kind: "select" } : null;
  if (ctrl && (key === "=" || key === "+")) return { kind: "zoom", direction: "in" };
  if (ctrl && key === "-") return { kind: "zoom", direction: "out" };
  if (ctrl && key === "0") return { kind: "fitWidth" };
  if (mode !== "none" || event.altKey) return null;
  if (ctrl && key === "z") return { kind: "editing", name: event.shiftKey ? "redo" : "undo" };
  if (ctrl && key === "y") return { kind: "editing", name: "redo" };
  if (!ctrl && (event.key === "Delete" || event.key === "Backspace")) return { kind: "editing", name: "delete" };
  return null;
}
