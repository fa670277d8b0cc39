// Everything the image editor shows, as one value: the loaded image's size, the edit history, the
// tool and its style, what is selected or being drawn, the pending crop, the open text box and
// the view.
import { ReducerStore } from "../../shared/ui/reducer_store";
import { COLOR_PRESETS, DEFAULT_STROKE_WIDTH } from "./constants";
import type { Rect, Shape, TextShape } from "./document";
import { wholeImage } from "./geometry";
import { type History, INITIAL_HISTORY } from "./history";
import type { Tool } from "./tools";
import { INITIAL_VIEW, type Size, type ViewState } from "./view";

export interface TextBox {
  shape: TextShape;
  isNew: boolean;
}

export interface EditorState {
  // Null until the image has loaded.
  image: Size | null;
  history: History;
  tool: Tool;
  color: string;
  width: number;
  selected: string | null;
  drawing: Shape | null;
  pendingCrop: Rect | null;
  textBox: TextBox | null;
  view: ViewState;
  spaceHeld: boolean;
  panning: boolean;
}

export const INITIAL_EDITOR_STATE: EditorState = {
  image: null,
  history: INITIAL_HISTORY,
  tool: "pen",
  color: COLOR_PRESETS[0],
  width: DEFAULT_STROKE_WIDTH,
  selected: null,
  drawing: null,
  pendingCrop: null,
  textBox: null,
  view: INITIAL_VIEW,
  spaceHeld: false,
  panning: false,
};

// The state as handlers read and change it at any time, and the components show it.
export type EditorStore = ReducerStore<EditorState, Partial<EditorState>>;

export function newEditorStore(): EditorStore {
  return new ReducerStore(patchState, INITIAL_EDITOR_STATE);
}

// A patch that changes nothing keeps the state as it is, and wakes no one.
export function patchState(state: EditorState, patch: Partial<EditorState>): EditorState {
  const keys = Object.keys(patch) as (keyof EditorState)[];
  return keys.every((key) => state[key] === patch[key]) ? state : { ...state, ...patch };
}

// Before the image has loaded, a one-pixel stand-in.
export function imageSize(state: EditorState): Size {
  return state.image ?? { width: 1, height: 1 };
}

// The applied crop as the view clips to it; the crop tool shows the whole image instead.
export function shownCrop(state: EditorState): Rect | null {
  const { crop } = state.history.present.doc;
  return crop && state.tool !== "crop" ? crop : null;
}

// The part of the image the view shows and fits.
export function shownArea(state: EditorState): Rect {
  return shownCrop(state) ?? wholeImage(imageSize(state));
}
