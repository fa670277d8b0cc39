// The view's zoom and pan, in screen pixels about the viewport centre, and the changes made to them.
import { FIT_MARGIN, MAX_ZOOM, MIN_ZOOM } from "./constants";
import type { Rotation } from "./document";

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

// Annotations look alike on small and large images.
export function sizeFactor(image: Size): number {
  return Math.max(1, Math.round(Math.max(image.width, image.height) / 1000));
}

export function rotatedSize(size: Size, rotation: Rotation): Size {
  return rotation === 90 || rotation === 270 ? { width: size.height, height: size.width } : size;
}

export function fitZoom(viewport: Size, visible: Size, rotation: Rotation): number {
  const { width, height } = rotatedSize(visible, rotation);
  return clampZoom(Math.min((viewport.width - FIT_MARGIN) / width, (viewport.height - FIT_MARGIN) / height));
}

// Keeps the image point under `at` in place.
export function zoomAbout(
  zoom: number,
  pan: Point,
  factor: number,
  at: Point,
  centre: Point,
): { zoom: number; pan: Point } {
  const next = clampZoom(zoom * factor);
  const a = next / zoom;
  return {
    zoom: next,
    pan: {
      x: at.x - centre.x - a * (at.x - centre.x - pan.x),
      y: at.y - centre.y - a * (at.y - centre.y - pan.y),
    },
  };
}

export interface ViewState {
  zoom: number;
  pan: Point;
  viewport: Size;
}

export const INITIAL_VIEW: ViewState = { zoom: 1, pan: { x: 0, y: 0 }, viewport: { width: 0, height: 0 } };

export type ViewAction =
  | { type: "resize"; viewport: Size }
  // The shown area whole in the viewport, no larger than `most`.
  | { type: "fit"; area: Size; rotation: Rotation; most?: number }
  // About `at`, by default the viewport's centre.
  | { type: "zoom"; factor: number; at?: Point }
  | { type: "actualSize" }
  | { type: "pan"; by: Point }
  | { type: "centre" };

const CENTRED: Point = { x: 0, y: 0 };

export function viewportCentre(viewport: Size): Point {
  return { x: viewport.width / 2, y: viewport.height / 2 };
}

export function viewReducer(view: ViewState, action: ViewAction): ViewState {
  switch (action.type) {
    case "resize": {
      const { width, height } = action.viewport;
      return width === view.viewport.width && height === view.viewport.height ? view : { ...view, viewport: { width, height } };
    }
    case "fit": {
      const zoom = Math.min(action.most ?? Infinity, fitZoom(view.viewport, action.area, action.rotation));
      return { ...view, zoom, pan: CENTRED };
    }
    case "zoom": {
      const centre = viewportCentre(view.viewport);
      return { ...view, ...zoomAbout(view.zoom, view.pan, action.factor, action.at ?? centre, centre) };
    }
    case "actualSize":
      return { ...view, zoom: 1, pan: CENTRED };
    case "pan":
      return { ...view, pan: { x: view.pan.x + action.by.x, y: view.pan.y + action.by.y } };
    case "centre":
      return view.pan.x === 0 && view.pan.y === 0 ? view : { ...view, pan: CENTRED };
  }
}
