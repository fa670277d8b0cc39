// Fetches and decodes the image off the page's thread, which meanwhile loads and renders the
// editor; the bitmap is handed over, not copied.
import { type DecodeReply, loadBitmap } from "./load";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<string>) => void) | null;
  postMessage(message: DecodeReply, transfer?: Transferable[]): void;
};

scope.onmessage = ({ data: url }) => {
  loadBitmap(url).then(
    (bitmap) => scope.postMessage({ bitmap }, [bitmap]),
    (error: unknown) => scope.postMessage({ error: error instanceof Error ? error.message : String(error) }),
  );
};
