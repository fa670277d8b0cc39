// The view's zoom and pan, in screen pixels about the viewport centre.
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
