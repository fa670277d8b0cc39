// What the user drops or pastes onto the drop page, and the hover of outside drags.
import { type DragEvent, type Dispatch, type RefObject, useEffect, useRef } from "react";
import type { ElectronAPI } from "../shared/client/facade";
import { removeOnAbort } from "../shared/client/listening";
import type { DragPresence } from "./drag_presence";
import { dragAddress } from "./drop_input";
import { isEditable } from "./editable";
import type { PageEvent, PageMode } from "./page_mode";
import type { ShelfFolders } from "./shelf_folders";
import { clipboardImages, readDrop, storeFromClipboard, storeFromDragEvent } from "./store_drop";

export interface PageInput {
  onDragOver(event: DragEvent): void;
  onDrop(event: DragEvent): Promise<void>;
}

async function hideIfCloses(api: ElectronAPI) {
  if ((await api.getAppBehavior()) === "closes") api.hideDropWindowAnimated(100);
}

export function usePageInput(
  api: ElectronAPI,
  folders: ShelfFolders,
  presence: DragPresence,
  dropZone: RefObject<HTMLElement | null>,
  mode: PageMode,
  dispatch: Dispatch<PageEvent>,
): PageInput {
  // The drop handler reads the mode of the moment it runs.
  const modeNow = useRef(mode);
  useEffect(() => {
    modeNow.current = mode;
  });

  // A drag that left the window, or ended without its events, leaves no stale hover.
  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      presence.subscribe((_under, change) => {
        if (change === "left") dispatch({ type: "drag-gone" });
        else if (!presence.isOver(dropZone.current)) dispatch({ type: "drag-off-zone" });
      }),
    );
    document.addEventListener(
      "mousedown",
      () => {
        if (presence.inProgress) return;
        presence.reset();
        dispatch({ type: "drag-gone" });
      },
      { signal: effect.signal },
    );
    return () => effect.abort();
  }, [presence, dropZone, dispatch]);

  useEffect(() => {
    const onPaste = async (event: ClipboardEvent) => {
      if (isEditable(event.target)) return;
      event.preventDefault();
      const images = clipboardImages(event.clipboardData);
      const folder = folders.activeName;
      try {
        const added = await api.addFromClipboard();
        let something = Array.isArray(added) && added.length > 0;
        if (!something && images.length > 0) {
          await storeFromClipboard(api, images, folder);
          folders.reload();
          something = true;
        }
        if (something) await hideIfCloses(api);
      } catch (err) {
        console.error("Failed to paste:", err);
      }
    };
    const effect = new AbortController();
    document.addEventListener("paste", onPaste, { signal: effect.signal });
    return () => effect.abort();
  }, [api, folders]);

  return {
    // Takes the drag: without it the window refuses the drop.
    onDragOver: (event) => {
      event.preventDefault();
      event.stopPropagation();
      dispatch({ type: "drag-over" });
    },
    onDrop: async (event) => {
      event.preventDefault();
      event.stopPropagation();
      const address = dragAddress(event.dataTransfer);
      const input = readDrop(event.nativeEvent);
      const own = modeNow.current.dragOut;
      const ownDrag = own !== null && !own.leaving;
      api.cancelDragDeletion();
      dispatch({ type: "dropped" });
      if (ownDrag) return;
      const folder = folders.activeName;
      try {
        const records = await storeFromDragEvent(api, input, folder, address);
        folders.addStored(records, folder);
        await hideIfCloses(api);
      } catch (err) {
        console.error("Failed to store dropped files:", err);
      }
    },
  };
}
