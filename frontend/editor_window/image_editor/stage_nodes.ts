// The canvas nodes the editor reaches outside rendering: to find image points, to draw a shape
// while it is made and to export.
import type Konva from "konva";
import type { RefObject } from "react";

export interface StageNodes {
  container: RefObject<HTMLDivElement | null>;
  stage: RefObject<Konva.Stage | null>;
  // The group that places the image and its shapes in the view.
  content: RefObject<Konva.Group | null>;
  contentLayer: RefObject<Konva.Layer | null>;
  imageNode: RefObject<Konva.Image | null>;
  // The node of the shape being drawn, but a pen stroke.
  drawingNode: RefObject<Konva.Shape | null>;
}

// After the frame that shows what was rendered before the call.
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}
