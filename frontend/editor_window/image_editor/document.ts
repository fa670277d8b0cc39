// The edits of an image as a small document over the untouched bitmap.
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PenShape {
  id: string;
  type: "pen";
  points: number[];
  color: string;
  width: number;
  opacity: number;
  composite?: "multiply";
}

export interface ArrowShape {
  id: string;
  type: "arrow";
  points: number[];
  color: string;
  width: number;
}

export interface RectShape extends Rect {
  id: string;
  type: "rect";
  rotation: number;
  color: string;
  width: number;
}

export interface EllipseShape {
  id: string;
  type: "ellipse";
  x: number;
  y: number;
  rx: number;
  ry: number;
  rotation: number;
  color: string;
  width: number;
}

export interface TextShape {
  id: string;
  type: "text";
  x: number;
  y: number;
  text: string;
  fontSize: number;
  color: string;
  rotation: number;
}

export interface BlurShape extends Rect {
  id: string;
  type: "blur";
}

export type Shape = PenShape | ArrowShape | RectShape | EllipseShape | TextShape | BlurShape;

export type Rotation = 0 | 90 | 180 | 270;

export interface EditDocument {
  shapes: Shape[];
  crop: Rect | null;
  rotation: Rotation;
}

export const EMPTY_DOCUMENT: EditDocument = { shapes: [], crop: null, rotation: 0 };

let shapeCounter = 0;

// Ids only need to be unique within one editing session.
export function newShapeId(now: number = Date.now()): string {
  shapeCounter += 1;
  return `s${now.toString(36)}${shapeCounter.toString(36)}`;
}
