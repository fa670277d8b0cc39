// Turns the rendered image into the bytes of the file's own format.
import { JPEG_QUALITY, WEBP_QUALITY } from "./constants";
import type { Rotation } from "./document";
import { rotatedSize } from "./view";

export type ImageFormat = "png" | "jpeg" | "webp";

export function formatOf(fileName: string): ImageFormat {
  const extension = fileName.slice(fileName.lastIndexOf(".") + 1).toLowerCase();
  if (extension === "jpg" || extension === "jpeg") return "jpeg";
  return extension === "webp" ? "webp" : "png";
}

// The render turned by the document rotation onto a new canvas; JPEG has no transparency, so it
// lies on white.
export function rotateOnto(render: HTMLCanvasElement, rotation: Rotation, format: ImageFormat): HTMLCanvasElement {
  const size = rotatedSize({ width: render.width, height: render.height }, rotation);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  if (format === "jpeg") {
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, size.width, size.height);
  }
  if (rotation === 90) context.translate(render.height, 0);
  else if (rotation === 180) context.translate(render.width, render.height);
  else if (rotation === 270) context.translate(0, render.width);
  context.rotate((rotation * Math.PI) / 180);
  context.drawImage(render, 0, 0);
  return canvas;
}

function toBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

// Some engines can't write WebP from a canvas and quietly give PNG instead; the encoder is then
// loaded and used on the pixels.
async function encodeWebpPixels(canvas: HTMLCanvasElement): Promise<Blob> {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  const { default: encodeWebp } = await import("@jsquash/webp/encode.js");
  const bytes = await encodeWebp(pixels, { quality: WEBP_QUALITY * 100 });
  return new Blob([bytes], { type: "image/webp" });
}

export async function encodeCanvas(canvas: HTMLCanvasElement, format: ImageFormat): Promise<Uint8Array> {
  const type = `image/${format}`;
  const quality = format === "jpeg" ? JPEG_QUALITY : WEBP_QUALITY;
  let blob = await toBlob(canvas, type, quality);
  if (!blob || blob.size === 0) throw new Error("The image is too large to export");
  if (blob.type !== type && format === "webp") blob = await encodeWebpPixels(canvas);
  return new Uint8Array(await blob.arrayBuffer());
}
