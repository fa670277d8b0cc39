// The signature dialog's modes (draw, type, upload) and what each holds. Each keeps its content
// while another is shown; the ink colour is shared by drawing and typing.
import { SIGNATURE_FONTS, type SignatureFont } from "./fonts";
import type { Stroke } from "./render";

export type SignatureMode = "draw" | "type" | "upload";

export const SIGNATURE_COLORS = ["#000000", "#1a3a8f"] as const;
export const SIGNATURE_IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];

export interface SignatureState {
  mode: SignatureMode;
  color: string;
  // Drawing: the strokes, the last one still growing while `drawing`.
  strokes: readonly Stroke[];
  drawing: boolean;
  // Typing.
  name: string;
  font: SignatureFont;
  // Upload: the chosen image and its preview address.
  upload: { file: File; preview: string } | null;
  error: string;
  // The image is being made.
  busy: boolean;
}

export const initialSignature: SignatureState = {
  mode: "draw",
  color: SIGNATURE_COLORS[0],
  strokes: [],
  drawing: false,
  name: "",
  font: SIGNATURE_FONTS[0],
  upload: null,
  error: "",
  busy: false,
};

type Point = Stroke[number];

export type SignatureEvent =
  | { type: "mode"; mode: SignatureMode }
  | { type: "color"; color: string }
  | { type: "stroke-started"; at: Point }
  | { type: "stroke-moved"; to: Point }
  | { type: "stroke-ended" }
  | { type: "cleared" }
  | { type: "named"; name: string }
  | { type: "font"; font: SignatureFont }
  // An image chosen for upload; `preview` is its object address, made only for a kind taken.
  | { type: "image-chosen"; file: File; preview: string }
  | { type: "image-refused" }
  | { type: "placing" }
  | { type: "place-failed"; error: string }
  | { type: "placed" };

// Whether an image of this kind can be a signature.
export const takesImage = (file: File) => SIGNATURE_IMAGE_TYPES.includes(file.type);

export function reduceSignature(state: SignatureState, event: SignatureEvent): SignatureState {
  switch (event.type) {
    case "mode":
      return state.mode === event.mode ? state : { ...state, mode: event.mode, drawing: false };
    case "color":
      return { ...state, color: event.color };
    case "stroke-started":
      return state.mode === "draw" ? { ...state, strokes: [...state.strokes, [event.at]], drawing: true } : state;
    case "stroke-moved": {
      if (!state.drawing) return state;
      const last = state.strokes.at(-1) ?? [];
      return { ...state, strokes: [...state.strokes.slice(0, -1), [...last, event.to]] };
    }
    case "stroke-ended":
      return state.drawing ? { ...state, drawing: false } : state;
    case "cleared":
      return { ...state, strokes: [], drawing: false };
    case "named":
      return { ...state, name: event.name };
    case "font":
      return { ...state, font: event.font };
    case "image-chosen":
      return { ...state, upload: { file: event.file, preview: event.preview }, error: "" };
    case "image-refused":
      return { ...state, error: "Use a PNG, JPEG or WebP image" };
    case "placing":
      return { ...state, busy: true, error: "" };
    case "place-failed":
      return { ...state, busy: false, error: event.error };
    case "placed":
      return state.busy ? { ...state, busy: false } : state;
  }
}

export const typedName = (state: SignatureState) => state.name.trim();

// The shown mode has something to place and no image is being made.
export function canPlace(state: SignatureState): boolean {
  if (state.busy) return false;
  if (state.mode === "draw") return state.strokes.length > 0;
  if (state.mode === "type") return typedName(state) !== "";
  return state.upload !== null;
}
