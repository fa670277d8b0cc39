import { describe, expect, it } from "vitest";
import { COLOR_PRESETS } from "../image_editor/constants";
import { changeSetting, HIGHLIGHT_COLORS, initialPdfToolState, MODES, modeEntry, paramsForMode } from "./tools";

describe("the tool modes", () => {
  it("are offered in the toolbar's order with their labels and pdf.js editor types", () => {
    expect(MODES.map((m) => [m.mode, m.label, m.editorType])).toEqual([
      ["none", "Select", "NONE"],
      ["ink", "Draw", "INK"],
      ["freetext", "Text", "FREETEXT"],
      ["highlight", "Highlight", "HIGHLIGHT"],
      ["stamp", "Image", "STAMP"],
    ]);
  });

  it.each([
    ["none", null, null],
    ["ink", COLOR_PRESETS, [1, 3, 6, 12]],
    ["freetext", COLOR_PRESETS, [10, 14, 20, 32]],
    ["highlight", HIGHLIGHT_COLORS, [8, 12, 20, 32]],
    ["stamp", null, null],
  ] as const)("%s offers its colours and sizes", (mode, colors, sizes) => {
    const entry = modeEntry(mode);
    expect(entry.colors?.presets ?? null).toEqual(colors);
    expect(entry.sizes?.values ?? null).toEqual(sizes);
  });

  it("the sizes' tooltips name a font size for text and a thickness otherwise", () => {
    expect(modeEntry("freetext").sizes?.tooltip).toBe("Font size ");
    expect(modeEntry("ink").sizes?.tooltip).toBe("Thickness ");
    expect(modeEntry("highlight").sizes?.tooltip).toBe("Thickness ");
  });

  it("choosing a mode sends each of its parameters from the current state", () => {
    expect(paramsForMode(initialPdfToolState, "ink")).toEqual([
      { param: "INK_COLOR", value: "#ff3b30" },
      { param: "INK_THICKNESS", value: 3 },
      { param: "INK_OPACITY", value: 1 },
    ]);
    expect(paramsForMode(initialPdfToolState, "freetext")).toEqual([
      { param: "FREETEXT_COLOR", value: "#000000" },
      { param: "FREETEXT_SIZE", value: 14 },
    ]);
    expect(paramsForMode(initialPdfToolState, "highlight")).toEqual([
      { param: "HIGHLIGHT_COLOR", value: "#ffff98" },
      { param: "HIGHLIGHT_THICKNESS", value: 12 },
    ]);
    expect(paramsForMode(initialPdfToolState, "stamp")).toEqual([]);
    expect(paramsForMode(initialPdfToolState, "none")).toEqual([]);
  });

  it("a colour or size is kept for its mode and sends that one parameter", () => {
    const inInk = { ...initialPdfToolState, mode: "ink" as const };
    const thicker = changeSetting(inInk, "inkThickness", 12);
    expect(thicker.state.inkThickness).toBe(12);
    expect(thicker.change).toEqual({ param: "INK_THICKNESS", value: 12 });
    expect(paramsForMode(thicker.state, "ink")[1]).toEqual({ param: "INK_THICKNESS", value: 12 });
    const inText = { ...initialPdfToolState, mode: "freetext" as const };
    expect(changeSetting(inText, "textColor", "#007aff").change).toEqual({ param: "FREETEXT_COLOR", value: "#007aff" });
  });
});
