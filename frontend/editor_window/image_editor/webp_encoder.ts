// WebP from a canvas's pixels, encoded by the bundled encoder in a worker of its own; the worker,
// its code and the encoder's memory go once the bytes are back.
import { WEBP_QUALITY } from "./constants";

export interface WebpRequest {
  pixels: ArrayBuffer;
  width: number;
  height: number;
  quality: number;
}

export type WebpReply = { bytes: ArrayBuffer } | { error: string };

export async function encodeWebpPixels(canvas: HTMLCanvasElement): Promise<Blob> {
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas is unavailable");
  const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
  const worker = new Worker(new URL("./webp_worker.ts", import.meta.url), { type: "module" });
  try {
    const reply = await new Promise<WebpReply>((resolve, reject) => {
      worker.onmessage = (event: MessageEvent<WebpReply>) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message || "The WebP encoder failed to start"));
      const request: WebpRequest = { pixels: data.buffer, width, height, quality: WEBP_QUALITY * 100 };
      worker.postMessage(request, [data.buffer]);
    });
    if ("error" in reply) throw new Error(reply.error);
    return new Blob([reply.bytes], { type: "image/webp" });
  } finally {
    worker.terminate();
  }
}
