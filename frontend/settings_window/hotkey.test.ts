import { describe, expect, it } from "vitest";
import { hotkeyLabel, namesForKey, recordingLabel } from "./hotkey";

const press = (key: string, mods: Partial<Record<"ctrl" | "shift" | "alt" | "meta", boolean>> = {}, code = "") => ({
  key,
  code,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
  metaKey: !!mods.meta,
});

describe("namesForKey", () => {
  it.each([
    ["Ctrl+K", press("K", { ctrl: true }), false, ["ctrl", "k"]],
    ["Ctrl+Space gives a blank name", press(" ", { ctrl: true }, "Space"), false, ["ctrl", " "]],
    ["Shift alone", press("Shift", { shift: true }, "ShiftLeft"), false, ["shift"]],
    ["Control alone", press("Control", { ctrl: true }, "ControlLeft"), false, ["ctrl"]],
    ["modifiers in their fixed order", press("F5", { meta: true, alt: true, shift: true, ctrl: true }), false, ["ctrl", "shift", "alt", "meta", "f5"]],
    ["a shifted digit as its symbol", press("!", { shift: true }, "Digit1"), false, ["shift", "!"]],
    ["Super+K as WebKitGTK reports it", press("k", {}, "KeyK"), true, ["meta", "k"]],
    ["Super alone, metaKey not set", press("Meta", {}, "MetaLeft"), false, ["meta"]],
    ["Super alone as an older WebKitGTK names it", press("OS", {}, "OSLeft"), false, ["meta"]],
    ["Chromium's Meta+K", press("k", { meta: true }, "KeyK"), false, ["meta", "k"]],
  ])("%s", (_name, event, superHeld, names) => {
    expect(namesForKey(event, superHeld)).toEqual(names);
  });
});

describe("labels", () => {
  it.each([
    ["", "Record"],
    ["ctrl+k", "CTRL + K"],
    ["shift", "SHIFT"],
    ["ctrl+alt+meta+f12", "CTRL + ALT + META + F12"],
  ])("stored %j shows %j", (text, label) => {
    expect(hotkeyLabel(text)).toBe(label);
  });

  it("shows the names being recorded, or that it waits for them", () => {
    expect(recordingLabel([])).toBe("Recording...");
    expect(recordingLabel(["ctrl", "shift", "k"])).toBe("CTRL + SHIFT + K");
  });
});
