// A shape as a drag draws it: made where the drag starts, stretched to each pointer position and
// kept or dropped when the drag ends.
import { HIGHLIGHTER_OPACITY, HIGHLIGHTER_WIDTH_FACTOR } from "./constants";
import { type Shape, newShapeId } from "./document";
import { clampToImage, isShortArrow, isTooSmall, snap45, spannedRect } from "./geometry";
import type { Point, Size } from "./view";

export type DrawingTool = "pen" | "highlighter" | "arrow" | "rect" | "ellipse" | "blur";

export interface StrokeStyle {
  color: string;
  // As the toolbar offers it, before the image's size factor.
  width: number;
}

export function beginShape(tool: DrawingTool, at: Point, style: StrokeStyle, sizeFactor: number): Shape {
  const id = newShapeId();
  const stroke = { color: style.color, width: style.width * sizeFactor };
  switch (tool) {
    case "pen":
      return { id, type: "pen", points: [at.x, at.y], ...stroke, opacity: 1 };
    case "highlighter":
      return {
        id,
        type: "pen",
        points: [at.x, at.y],
        color: style.color,
        width: stroke.width * HIGHLIGHTER_WIDTH_FACTOR,
        opacity: HIGHLIGHTER_OPACITY,
        composite: "multiply",
      };
    case "arrow":
      return { id, type: "arrow", points: [at.x, at.y, at.x, at.y], ...stroke };
    case "rect":
      return { id, type: "rect", x: at.x, y: at.y, w: 0, h: 0, rotation: 0, ...stroke };
    case "ellipse":
      return { id, type: "ellipse", x: at.x, y: at.y, rx: 0, ry: 0, rotation: 0, ...stroke };
    case "blur":
      return { id, type: "blur", x: at.x, y: at.y, w: 0, h: 0 };
  }
}

// With Shift, an arrow keeps to steps of 45 degrees and a box is square.
export function extendShape(shape: Shape, start: Point, at: Point, shift: boolean): Shape {
  switch (shape.type) {
    case "pen":
      return { ...shape, points: [...shape.points, at.x, at.y] };
    case "arrow": {
      const end = shift ? snap45(start, at) : at;
      return { ...shape, points: [start.x, start.y, end.x, end.y] };
    }
    case "rect":
      return { ...shape, ...spannedRect(start, at, shift) };
    case "ellipse": {
      const r = spannedRect(start, at, shift);
      return { ...shape, x: r.x + r.w / 2, y: r.y + r.h / 2, rx: r.w / 2, ry: r.h / 2 };
    }
    case "blur":
      return { ...shape, ...spannedRect(start, at, false) };
    case "text":
      return shape;
  }
}

// The shape to keep, or null when the drag was too small to mean one; a click with the pen makes
// a dot.
export function finishShape(shape: Shape, image: Size): Shape | null {
  switch (shape.type) {
    case "pen": {
      const [x = 0, y = 0] = shape.points;
      return shape.points.length === 2 ? { ...shape, points: [x, y, x + 0.01, y] } : shape;
    }
    case "arrow":
      return isShortArrow(shape.points) ? null : shape;
    case "rect":
      return isTooSmall(shape) ? null : shape;
    case "ellipse":
      return shape.rx * 2 < 2 || shape.ry * 2 < 2 ? null : shape;
    case "blur": {
      const rect = clampToImage(shape, image);
      return rect && !isTooSmall(rect) ? { ...shape, ...rect } : null;
    }
    case "text":
      return null;
  }
}
