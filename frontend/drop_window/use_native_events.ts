// The drop page's native events about its files: list events reach the folders, the rest move
// the page's modes and view. Subscribed once per page; everything ends with the page's abort signal.
import { type Dispatch, useEffect, useRef } from "react";
import type { ElectronAPI } from "../shared/client/facade";
import { removeOnAbort } from "../shared/client/listening";
import type { DropViewEvent } from "./drop_view";
import type { PageEvent } from "./page_mode";
import type { PageRecord, StoredFilesPatch } from "./records";
import type { ShelfFolders } from "./shelf_folders";
import { storageUrlPrefix, toStorageUrl } from "../shared/client/storage_url";

// Page records of an event keep their storage URLs; a record with a root-relative path gets one.
function asPageRecord(record: PageRecord): PageRecord {
  return record.path.startsWith(storageUrlPrefix()) ? record : { ...record, path: toStorageUrl(record.path) };
}

export interface NativeEventTargets {
  folders: ShelfFolders;
  mode: Dispatch<PageEvent>;
  view: Dispatch<DropViewEvent>;
  showFolders(show: boolean): void;
}

export function useNativeEvents(api: ElectronAPI, targets: NativeEventTargets): void {
  // The latest callbacks, for a subscription made once.
  const latest = useRef(targets);
  useEffect(() => {
    latest.current = targets;
  });
  useEffect(() => {
    const page = new AbortController();
    const { folders, mode, view } = latest.current;
    const replaced = () => {
      mode({ type: "list-arrived" });
      view({ type: "files-replaced" });
    };
    removeOnAbort(
      page.signal,
      api.refreshStoredFiles((list: unknown, number: unknown) => {
        folders.listEvent(list, number);
        replaced();
      }),
      api.onThumbnailsUpdated((list: unknown, number: unknown) => folders.listEvent(list, number)),
      api.onStorageChanged((list: unknown, number: unknown) => {
        if (folders.listEvent(list, number)) view({ type: "files-replaced" });
      }),
      api.onStoredFilesPatched((patch: StoredFilesPatch) => {
        folders.patched(patch);
        replaced();
      }),
      api.onDragEnd((outside: boolean, stays: boolean) => {
        const ended = { type: "drag-out-ended", outside: Boolean(outside), stays: Boolean(stays) } as const;
        mode(ended);
        view(ended);
      }),
      api.onFileActionsClose(() => view({ type: "menus-closed" })),
      api.onMultiFileActionsClose(() => view({ type: "menus-closed" })),
      api.onModeChanged((expanded: boolean) => view({ type: "expanded", expanded: Boolean(expanded) })),
      api.onFileRenameSelected((record: PageRecord) => mode({ type: "file-rename", path: asPageRecord(record).path })),
      api.onMultiFileRenameSelected((records: PageRecord[]) => {
        mode({ type: "batch-rename", records: records.map(asPageRecord) });
        api.setRenameMode(true);
      }),
      api.onFoldersOpened(() => latest.current.showFolders(true)),
    );
    folders.start();
    return () => page.abort();
  }, [api]);
}
