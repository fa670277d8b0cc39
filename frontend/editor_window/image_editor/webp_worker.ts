// Encodes WebP off the page's thread, so that a large image never freezes the editor.
import encodeWebp from "@jsquash/webp/encode.js";
import type { WebpReply, WebpRequest } from "./webp_encoder";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WebpRequest>) => void) | null;
  postMessage(message: WebpReply, transfer?: Transferable[]): void;
};

scope.onmessage = ({ data: { pixels, width, height, quality } }) => {
  encodeWebp(new ImageData(new Uint8ClampedArray(pixels), width, height), { quality }).then(
    (bytes) => scope.postMessage({ bytes }, [bytes]),
    (error: unknown) => scope.postMessage({ error: String(error) }),
  );
};
