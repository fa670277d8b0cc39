// Writes a node's drag or transform into its shape, so the node can go back to the identity.
import type { Shape } from "./document";
import { clampToImage } from "./geometry";
import type { Size } from "./view";

export interface NodeTransform {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotation: number;
}

function transformPoints(points: number[], t: NodeTransform): number[] {
  const radians = (t.rotation * Math.PI) / 180;
  const cos = Math.cos(radians);
  const sin = Math.sin(radians);
  const out: number[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) {
    const sx = points[i]! * t.scaleX;
    const sy = points[i + 1]! * t.scaleY;
    out.push(t.x + sx * cos - sy * sin, t.y + sx * sin + sy * cos);
  }
  return out;
}

// null when the shape is to be removed (a blur moved wholly off the image).
export function bakeTransform(shape: Shape, t: NodeTransform, image: Size): Shape | null {
  const sx = Math.abs(t.scaleX);
  const sy = Math.abs(t.scaleY);
  switch (shape.type) {
    case "pen":
    case "arrow":
      return { ...shape, points: transformPoints(shape.points, t) };
    case "rect":
      return { ...shape, x: t.x, y: t.y, w: Math.max(1, shape.w * sx), h: Math.max(1, shape.h * sy), rotation: t.rotation };
    case "ellipse":
      return {
        ...shape,
        x: t.x,
        y: t.y,
        rx: Math.max(1, shape.rx * sx),
        ry: Math.max(1, shape.ry * sy),
        rotation: t.rotation,
      };
    case "text":
      return { ...shape, x: t.x, y: t.y, fontSize: Math.max(4, shape.fontSize * sy), rotation: t.rotation };
    case "blur": {
      const rect = clampToImage({ x: t.x, y: t.y, w: shape.w * sx, h: shape.h * sy }, image);
      return rect && { ...shape, ...rect };
    }
  }
}
