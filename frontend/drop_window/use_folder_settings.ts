// What the drop page shows from the settings: the quick actions of the footer's two buttons and
// the active folder's colour, read at start and again when the native side says they changed.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { QuickAction } from "../shared/client/constants";
import type { ElectronAPI } from "../shared/client/facade";
import { removeOnAbort } from "../shared/client/listening";
import type { ShelfFolders } from "./shelf_folders";

export interface QuickActions {
  left: QuickAction;
  right: QuickAction;
}

export function useQuickActions(api: ElectronAPI): QuickActions {
  const [actions, setActions] = useState<QuickActions>({ left: "folders", right: "copy-to" });
  useEffect(() => {
    const page = new AbortController();
    const read = () =>
      Promise.all([api.getQuickActionLeft(), api.getQuickActionRight()]).then(
        ([left, right]) => {
          if (!page.signal.aborted) setActions({ left: left as QuickAction, right: right as QuickAction });
        },
        (err: unknown) => console.error("reading the quick actions failed", err),
      );
    removeOnAbort(page.signal, api.onQuickActionsChanged(read));
    read();
    return () => page.abort();
  }, [api]);
  return actions;
}

// The active folder's colour, "" when it has none; the last one shown until the next folder's
// colour arrives.
export function useHolderColor(api: ElectronAPI, folders: ShelfFolders): string {
  const [colour, setColour] = useState("");
  const folder = useSyncExternalStore(folders.subscribe, () => folders.snapshot.active?.name ?? null);
  useEffect(() => {
    const page = new AbortController();
    removeOnAbort(
      page.signal,
      api.onHolderColorChanged((changed: string, next: string) => {
        if (changed === folders.snapshot.active?.name) setColour(next || "");
      }),
    );
    return () => page.abort();
  }, [api, folders]);
  useEffect(() => {
    if (folder === null) return;
    const effect = new AbortController();
    api.getHolderColor(folder).then(
      (next) => {
        if (!effect.signal.aborted) setColour(typeof next === "string" ? next : "");
      },
      (err: unknown) => console.error("reading the folder colour failed", err),
    );
    return () => effect.abort();
  }, [api, folder]);
  return colour;
}
