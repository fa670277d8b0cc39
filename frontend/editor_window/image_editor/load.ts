// Fetches the image from the moment the file is known and decodes it once, off the page's thread,
// upright as its own orientation says; and makes a copy at about the view's size for drawing
// while the view shows the image small.
import { EDITOR_MAX_IMAGE_PIXELS, EDITOR_MAX_IMAGE_SIDE_PX } from "./constants";
import type { Size } from "./view";

export interface Preview {
  bitmap: ImageBitmap;
  // The copy's size over the image's.
  scale: number;
}

async function fetchImage(url: string, signal: AbortSignal): Promise<Blob> {
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

export function decodeImage(blob: Blob): Promise<ImageBitmap> {
  return createImageBitmap(blob, { imageOrientation: "from-image" });
}

export type DecodeReply = { bitmap: ImageBitmap } | { error: string };

// A file's image opened as soon as the file is known: its bytes fetched on the page's thread (a
// worker's fetch had them tens of milliseconds later), then decoded in a worker, since the engine
// decodes on the thread that asks and the page's own thread has the editor's code to load and
// render meanwhile. Whoever shows the image keeps the bitmap until `destroy`, which also stops
// the fetch and releases a bitmap that arrives after nobody came to show it.
export interface ImageOpening {
  bitmap: Promise<ImageBitmap>;
  destroy(): void;
}

// A decoder started with the page, so that the first image's fetch need not wait for a worker to
// load its script and start; each later image starts its own. One that fails to start is dropped,
// and the image that would have used it starts its own, which reports the failure.
let spareDecoder: Worker | null = null;

export function startSpareDecoder(): void {
  if (spareDecoder) return;
  const worker = newDecoder();
  worker.onerror = () => {
    worker.terminate();
    if (spareDecoder === worker) spareDecoder = null;
  };
  spareDecoder = worker;
}

function newDecoder(): Worker {
  return new Worker(new URL("./decode_worker.ts", import.meta.url), { type: "module", name: "image decoder" });
}

export function openImage(url: string): ImageOpening {
  const worker = spareDecoder ?? newDecoder();
  spareDecoder = null;
  const fetching = new AbortController();
  const body = fetchImage(url, fetching.signal);
  const bitmap = new Promise<ImageBitmap>((resolve, reject) => {
    worker.onmessage = ({ data }: MessageEvent<DecodeReply>) => ("error" in data ? reject(new Error(data.error)) : resolve(data.bitmap));
    worker.onerror = (event) => reject(new Error(event.message || "The image decoder failed to start"));
    body.then((blob) => worker.postMessage(blob), reject);
  });
  // Settled here too, so that a failure while the editor's code loads is not left unheard.
  bitmap.catch(() => undefined).finally(() => worker.terminate());
  return {
    bitmap,
    destroy() {
      fetching.abort();
      worker.terminate();
      void bitmap.then((decoded) => decoded.close(), () => undefined);
    },
  };
}

export function isTooLarge(width: number, height: number): boolean {
  return width > EDITOR_MAX_IMAGE_SIDE_PX || height > EDITOR_MAX_IMAGE_SIDE_PX || width * height > EDITOR_MAX_IMAGE_PIXELS;
}

// The copy covers the viewport's longer side with the image's longer side, so the fitted image at
// any rotation needs no more pixels than it has; an image no larger than the view gets none.
export function previewSize(image: Size, viewport: Size): Size | null {
  const scale = Math.max(viewport.width, viewport.height) / Math.max(image.width, image.height);
  if (!(scale > 0 && scale < 1)) return null;
  return { width: Math.max(1, Math.round(image.width * scale)), height: Math.max(1, Math.round(image.height * scale)) };
}

export async function makePreview(bitmap: ImageBitmap, viewport: Size): Promise<Preview | null> {
  const size = previewSize(bitmap, viewport);
  if (!size) return null;
  const copy = await createImageBitmap(bitmap, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: "high" });
  return { bitmap: copy, scale: size.width / bitmap.width };
}

// The copy while each of its pixels covers at least one screen pixel, else the image itself.
export function shownBitmap(bitmap: ImageBitmap, preview: Preview | null, zoom: number, pixelRatio: number): ImageBitmap {
  return preview && zoom * pixelRatio <= preview.scale ? preview.bitmap : bitmap;
}
