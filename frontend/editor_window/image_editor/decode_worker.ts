// Decodes the image's bytes off the page's thread, which meanwhile loads and renders the editor;
// the bitmap is handed over, not copied.
import { type DecodeReply, decodeImage } from "./load";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Blob>) => void) | null;
  postMessage(message: DecodeReply, transfer?: Transferable[]): void;
};

scope.onmessage = ({ data: blob }) => {
  decodeImage(blob).then(
    (bitmap) => scope.postMessage({ bitmap }, [bitmap]),
    (error: unknown) => scope.postMessage({ error: error instanceof Error ? error.message : String(error) }),
  );
};
