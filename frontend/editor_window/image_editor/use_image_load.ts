// The opening's image taken into the editor: the bitmap as soon as it is decoded, then a
// view-sized copy for drawing small. The bitmap itself is the opening's to release; the copy is
// the editor's.
import { type RefObject, useEffect, useState } from "react";
import { removeOnAbort } from "../../shared/client/listening";
import type { EditSession } from "./edit_session";
import { type ImageOpening, type Preview, isTooLarge, makePreview } from "./load";
import { nextPaint } from "./stage_nodes";

export type Load = { state: "loading" } | { state: "ready"; bitmap: ImageBitmap; preview: Preview | null } | { state: "failed"; message: string };

export function useImageLoad(
  opening: ImageOpening,
  session: EditSession,
  container: RefObject<HTMLDivElement | null>,
  onReadyChange: (ready: boolean) => void,
): Load {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  useEffect(() => {
    const effect = new AbortController();
    const { signal } = effect;
    let copy: Preview | null = null;
    const open = async () => {
      const decoded = await opening.bitmap;
      if (signal.aborted) return;
      if (isTooLarge(decoded.width, decoded.height)) {
        setLoad({ state: "failed", message: "This image is too large to edit" });
        return;
      }
      session.setImage(decoded);
      setLoad({ state: "ready", bitmap: decoded, preview: null });
      onReadyChange(true);
      // The first paint draws the bitmap itself; the copy, whose making reads every pixel of the
      // image, comes after it.
      await nextPaint();
      if (signal.aborted) return;
      const element = container.current;
      copy = await makePreview(decoded, { width: element?.clientWidth ?? 0, height: element?.clientHeight ?? 0 });
      if (signal.aborted) return copy?.bitmap.close();
      if (copy) setLoad({ state: "ready", bitmap: decoded, preview: copy });
    };
    open().catch((error: unknown) => {
      if (signal.aborted) return;
      console.error("Image editor load failed:", error);
      setLoad({ state: "failed", message: "This image can't be opened" });
    });
    removeOnAbort(
      signal,
      () => copy?.bitmap.close(),
      () => onReadyChange(false),
    );
    return () => effect.abort();
  }, [opening, session, container, onReadyChange]);
  return load;
}
