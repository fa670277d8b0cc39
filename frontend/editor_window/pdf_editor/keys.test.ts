import { describe, expect, it } from "vitest";
import { keyAction } from "./keys";
import type { PdfMode } from "./tools";

const key = (k: string, code: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key: k,
  code,
  ctrlKey: mods.ctrl ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});

describe("the editor's keys", () => {
  it.each<[string, ReturnType<typeof key>, PdfMode, ReturnType<typeof keyAction>]>([
    ["Ctrl+Z in select", key("z", "KeyZ", { ctrl: true }), "none", { kind: "editing", name: "undo" }],
    ["Ctrl+Shift+Z in select", key("Z", "KeyZ", { ctrl: true, shift: true }), "none", { kind: "editing", name: "redo" }],
    ["Ctrl+Y in select", key("y", "KeyY", { ctrl: true }), "none", { kind: "editing", name: "redo" }],
    ["Ctrl+Z on another layout", key("я", "KeyZ", { ctrl: true }), "none", { kind: "editing", name: "undo" }],
    ["Ctrl+Alt+Z", key("z", "KeyZ", { ctrl: true, alt: true }), "none", null],
    ["Delete in select", key("Delete", "Delete"), "none", { kind: "editing", name: "delete" }],
    ["Backspace in select", key("Backspace", "Backspace"), "none", { kind: "editing", name: "delete" }],
    ["Ctrl+Delete", key("Delete", "Delete", { ctrl: true }), "none", null],
    ["Alt+Backspace", key("Backspace", "Backspace", { alt: true }), "none", null],
    // pdf.js's own editors keep these while a tool is active.
    ["Ctrl+Z in draw", key("z", "KeyZ", { ctrl: true }), "ink", null],
    ["Delete in text", key("Delete", "Delete"), "freetext", null],
    ["Ctrl+= in draw", key("=", "Equal", { ctrl: true }), "ink", { kind: "zoom", direction: "in" }],
    ["Ctrl++", key("+", "Equal", { ctrl: true, shift: true }), "none", { kind: "zoom", direction: "in" }],
    ["Ctrl+-", key("-", "Minus", { ctrl: true }), "highlight", { kind: "zoom", direction: "out" }],
    ["Ctrl+0", key("0", "Digit0", { ctrl: true }), "stamp", { kind: "fitWidth" }],
    ["= alone", key("=", "Equal"), "none", null],
    ["Escape in highlight", key("Escape", "Escape"), "highlight", { kind: "select" }],
    ["Escape in select", key("Escape", "Escape"), "none", null],
    ["a letter", key("a", "KeyA"), "none", null],
  ])("%s", (_name, event, mode, expected) => {
    expect(keyAction(event, mode)).toEqual(expected);
  });
});
