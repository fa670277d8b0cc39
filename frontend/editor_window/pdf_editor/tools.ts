// The annotation tools: each mode's pdf.js editor type, and the colours and sizes it offers.
import { COLOR_PRESETS } from "../image_editor/constants";

export type PdfMode = "none" | "ink" | "freetext" | "highlight" | "stamp";

export interface PdfToolState {
  mode: PdfMode;
  inkColor: string;
  inkThickness: number;
  inkOpacity: number;
  textColor: string;
  textSize: number;
  highlightColor: string;
  highlightThickness: number;
}

export const initialPdfToolState: PdfToolState = {
  mode: "none",
  inkColor: "#ff3b30",
  inkThickness: 3,
  inkOpacity: 1,
  textColor: "#000000",
  textSize: 14,
  highlightColor: "#ffff98",
  highlightThickness: 12,
};

export const INK_THICKNESSES = [1, 3, 6, 12] as const;
export const TEXT_SIZES = [10, 14, 20, 32] as const;
export const HIGHLIGHT_THICKNESSES = [8, 12, 20, 32] as const;
export const HIGHLIGHT_COLORS = ["#ffff98", "#53ffbc", "#80ebff", "#ffcbe6", "#ff4f5f"] as const;

// pdf.js's names for its editor types and their parameters (AnnotationEditorType and
// AnnotationEditorParamsType), looked up in the loaded library.
export type EditorTypeName = "NONE" | "INK" | "FREETEXT" | "HIGHLIGHT" | "STAMP";
export type EditorParamName =
  | "INK_COLOR"
  | "INK_THICKNESS"
  | "INK_OPACITY"
  | "FREETEXT_COLOR"
  | "FREETEXT_SIZE"
  | "HIGHLIGHT_COLOR"
  | "HIGHLIGHT_THICKNESS";

type StateKey = Exclude<keyof PdfToolState, "mode">;

interface ModeParam {
  param: EditorParamName;
  key: StateKey;
}

export interface ModeEntry {
  mode: PdfMode;
  label: string;
  editorType: EditorTypeName;
  // Sent, in this order, when the mode is chosen.
  params: readonly ModeParam[];
  colors?: { key: StateKey; presets: readonly string[] };
  sizes?: { key: StateKey; values: readonly number[]; tooltip: string };
}

const param = (name: EditorParamName, key: StateKey): ModeParam => ({ param: name, key });

export const MODES: readonly ModeEntry[] = [
  { mode: "none", label: "Select", editorType: "NONE", params: [] },
  {
    mode: "ink",
    label: "Draw",
    editorType: "INK",
    params: [param("INK_COLOR", "inkColor"), param("INK_THICKNESS", "inkThickness"), param("INK_OPACITY", "inkOpacity")],
    colors: { key: "inkColor", presets: COLOR_PRESETS },
    sizes: { key: "inkThickness", values: INK_THICKNESSES, tooltip: "Thickness " },
  },
  {
    mode: "freetext",
    label: "Text",
    editorType: "FREETEXT",
    params: [param("FREETEXT_COLOR", "textColor"), param("FREETEXT_SIZE", "textSize")],
    colors: { key: "textColor", presets: COLOR_PRESETS },
    sizes: { key: "textSize", values: TEXT_SIZES, tooltip: "Font size " },
  },
  {
    mode: "highlight",
    label: "Highlight",
    editorType: "HIGHLIGHT",
    params: [param("HIGHLIGHT_COLOR", "highlightColor"), param("HIGHLIGHT_THICKNESS", "highlightThickness")],
    colors: { key: "highlightColor", presets: HIGHLIGHT_COLORS },
    sizes: { key: "highlightThickness", values: HIGHLIGHT_THICKNESSES, tooltip: "Thickness " },
  },
  { mode: "stamp", label: "Image", editorType: "STAMP", params: [] },
];

export function modeEntry(mode: PdfMode): ModeEntry {
  return MODES.find((entry) => entry.mode === mode)!;
}

export interface ParamChange {
  param: EditorParamName;
  value: string | number;
}

// What choosing `mode` sends to pdf.js, from the current state.
export function paramsForMode(state: PdfToolState, mode: PdfMode): ParamChange[] {
  return modeEntry(mode).params.map(({ param, key }) => ({ param, value: state[key] }));
}

// Stores a colour or size chosen for the current mode and gives the one parameter it sends.
export function changeSetting(
  state: PdfToolState,
  key: StateKey,
  value: string | number,
): { state: PdfToolState; change: ParamChange | null } {
  const next = { ...state, [key]: value };
  const entry = modeEntry(state.mode).params.find((p) => p.key === key);
  return { state: next, change: entry ? { param: entry.param, value } : null };
}
