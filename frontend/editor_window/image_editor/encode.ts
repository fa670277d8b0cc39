// Turns the rendered image into the bytes of the file's own format.
import { JPEG_QUALITY, WEBP_QUALITY } from "./constants";
import type { Rect, Rotation } from "./document";
import { type Size, rotatedSize } from "./view";
import { encodeWebpPixels } from "./webp_encoder";

export type ImageFormat = "png" | "jpeg" | "webp";

export function formatOf(fileName: string): ImageFormat {
  const extension = fileName.slice(fileName.lastIndexOf(".") + 1).toLowerCase();
  if (extension === "jpg" || extension === "jpeg") return "jpeg";
  return extension === "webp" ? "webp" : "png";
}

// Where the image group goes for export: the area, turned by the document rotation, fills a
// canvas of the turned size from its corner, so one render gives the saved pixels.
export function exportPlacement(area: Rect, rotation: Rotation): { size: Size; group: GroupPlacement } {
  const size = rotatedSize({ width: area.w, height: area.h }, rotation);
  return {
    size,
    group: { x: size.width / 2, y: size.height / 2, offsetX: area.x + area.w / 2, offsetY: area.y + area.h / 2, rotation },
  };
}

export interface GroupPlacement {
  x: number;
  y: number;
  offsetX: number;
  offsetY: number;
  rotation: Rotation;
}

// JPEG has no transparency: what shows through lies on white, drawn under the render in place.
export function whiteUnderneath(canvas: HTMLCanvasElement): void {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  context.save();
  context.globalCompositeOperation = "destination-over";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.restore();
}

function toBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

// Asked once, of a 1 px canvas: asking with the image itself would spend a whole PNG encoding on
// the answer.
let canvasWritesWebp: boolean | undefined;
function canvasEncodesWebp(): boolean {
  if (canvasWritesWebp === undefined) {
    const probe = document.createElement("canvas");
    probe.width = 1;
    probe.height = 1;
    canvasWritesWebp = probe.toDataURL("image/webp").startsWith("data:image/webp");
  }
  return canvasWritesWebp;
}

// Some engines can't write WebP from a canvas and quietly give PNG instead: the bundled encoder
// then encodes the pixels.
export async function encodeCanvas(canvas: HTMLCanvasElement, format: ImageFormat): Promise<Uint8Array> {
  const type = `image/${format}`;
  const quality = format === "jpeg" ? JPEG_QUALITY : WEBP_QUALITY;
  let blob = format === "webp" && !canvasEncodesWebp() ? await encodeWebpPixels(canvas) : await toBlob(canvas, type, quality);
  if (!blob || blob.size === 0) throw new Error("The image is too large to export");
  if (blob.type !== type && format === "webp") blob = await encodeWebpPixels(canvas);
  return new Uint8Array(await blob.arrayBuffer());
}
