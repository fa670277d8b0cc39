// Drawing, typing and cropping a signature on canvases.
import { fontStack, type SignatureFont } from "./fonts";
import { inkBox } from "./ink_box";

export const PAD_WIDTH = 440;
export const PAD_HEIGHT = 160;
const PEN_WIDTH = 2.5;
const TYPED_SIZE = 96;

export type Stroke = Array<{ x: number; y: number }>;

export function drawStrokes(canvas: HTMLCanvasElement, strokes: readonly Stroke[], color: string, factor: number) {
  const context = canvas.getContext("2d");
  if (!context) return;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.scale(factor, factor);
  context.strokeStyle = color;
  context.fillStyle = color;
  context.lineWidth = PEN_WIDTH;
  context.lineCap = "round";
  context.lineJoin = "round";
  for (const stroke of strokes) {
    const [first, ...rest] = stroke;
    if (!first) continue;
    const last = rest.pop();
    context.beginPath();
    if (!last) {
      context.arc(first.x, first.y, PEN_WIDTH / 2, 0, Math.PI * 2);
      context.fill();
      continue;
    }
    // Through the inner points as control points, ending on the midpoints between them.
    context.moveTo(first.x, first.y);
    rest.forEach((point, i) => {
      const next = rest[i + 1] ?? last;
      context.quadraticCurveTo(point.x, point.y, (point.x + next.x) / 2, (point.y + next.y) / 2);
    });
    context.lineTo(last.x, last.y);
    context.stroke();
  }
}

export function drawTyped(context: CanvasRenderingContext2D, name: string, font: SignatureFont, color: string, x: number, y: number, size: number) {
  context.font = `${size}px ${fontStack(font)}`;
  context.fillStyle = color;
  context.textBaseline = "middle";
  context.fillText(name, x, y);
}

export async function renderTyped(name: string, font: SignatureFont, color: string): Promise<HTMLCanvasElement> {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  context.font = `${TYPED_SIZE}px ${fontStack(font)}`;
  canvas.width = Math.ceil(context.measureText(name).width) + 2 * TYPED_SIZE;
  canvas.height = 3 * TYPED_SIZE;
  drawTyped(context, name, font, color, TYPED_SIZE, canvas.height / 2, TYPED_SIZE);
  return canvas;
}

// The inked part as PNG; null when there is no ink.
export async function cropToPng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  const box = inkBox(context.getImageData(0, 0, canvas.width, canvas.height));
  if (!box) return null;
  const out = document.createElement("canvas");
  out.width = box.w;
  out.height = box.h;
  out.getContext("2d")?.drawImage(canvas, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  return new Promise((resolve, reject) =>
    out.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The signature couldn't be encoded"))), "image/png"),
  );
}
