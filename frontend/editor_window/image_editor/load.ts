// Fetches and decodes the image once, upright as its own orientation says.
import { EDITOR_MAX_IMAGE_PIXELS, EDITOR_MAX_IMAGE_SIDE_PX } from "./constants";

export async function loadBitmap(url: string): Promise<ImageBitmap> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return createImageBitmap(await response.blob(), { imageOrientation: "from-image" });
}

export function isTooLarge(width: number, height: number): boolean {
  return width > EDITOR_MAX_IMAGE_SIDE_PX || height > EDITOR_MAX_IMAGE_SIDE_PX || width * height > EDITOR_MAX_IMAGE_PIXELS;
}
