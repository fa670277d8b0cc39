// The drop window's page: the stored files by folder, the active folder's files as a stack or a
// grid, and what the user drops or pastes onto it.
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { useApi } from "../shared/client/api_context";
import { type ChromeActions, type ChromePage, DropTargets, FoldersView, Header, RenameScreen, TopStrip } from "./chrome";
import { DragPresence } from "./drag_presence";
import { collapsed, reduceDropView } from "./drop_view";
import { FilesLayer } from "./files_layer";
import { idle, layers, reducePageMode, shownFiles } from "./page_mode";
import type { PageRecord } from "./records";
import { type FirstLoad, ShelfFolders } from "./shelf_folders";
import { DragPresenceProvider, useDragPresence } from "./use_drag_over";
import { useHolderColor, useQuickActions } from "./use_folder_settings";
import { useNativeEvents } from "./use_native_events";
import { usePageInput } from "./use_page_input";
import "./drop_page.css";

export interface DropPageProps {
  // The current time in the records' unit (Unix seconds).
  now?: () => number;
  // Requests made before the page mounted, taken for its first load.
  firstLoad?: FirstLoad;
}

const unixSeconds = () => Math.floor(Date.now() / 1000);

export function DropPage(props: DropPageProps) {
  const [presence] = useState(() => new DragPresence());
  useEffect(() => {
    const listening = new AbortController();
    presence.attach(document, listening.signal);
    return () => listening.abort();
  }, [presence]);
  return (
    <DragPresenceProvider value={presence}>
      <DropPageContent {...props} />
    </DragPresenceProvider>
  );
}

function DropPageContent({ now = unixSeconds, firstLoad }: DropPageProps) {
  const api = useApi();
  const [folders] = useState(() => new ShelfFolders(api, now, firstLoad));
  const { folders: entries, active: activeFolder } = useSyncExternalStore(folders.subscribe, () => folders.snapshot);
  const [mode, dispatch] = useReducer(reducePageMode, idle);
  const [view, viewDispatch] = useReducer(reduceDropView, collapsed);
  const quick = useQuickActions(api);
  const holderColor = useHolderColor(api, folders);
  const presence = useDragPresence();
  const dropZone = useRef<HTMLElement | null>(null);

  const showFolders = (show: boolean) => {
    dispatch({ type: "folders-shown", show });
    // A list that takes every change since it came is the native side's.
    if (show && !folders.inStep) folders.reload();
  };
  const chooseFolder = (name: string, records: readonly PageRecord[] = []) => {
    folders.choose(name, records);
    dispatch({ type: "folders-shown", show: false });
  };
  useNativeEvents(api, { folders, mode: dispatch, view: viewDispatch, showFolders });
  const input = usePageInput(api, folders, presence, dropZone, mode, dispatch);

  useEffect(() => {
    api.setShowFolders(mode.showFolders);
  }, [api, mode.showFolders]);

  useEffect(() => {
    // While a file's actions are open only the top strip moves the window; a press anywhere else
    // closes them (the window takes the focus) and still does what it presses.
    document.body.classList.toggle("overlay", view.menuPath !== null);
  }, [view.menuPath]);

  const setDragOverTargets = useCallback((over: boolean) => dispatch({ type: "targets-hovered", over }), []);
  const actions: ChromeActions = {
    chooseFolder: (name) => chooseFolder(name),
    dropToFolder: (name, records) => {
      dispatch({ type: "dropped-to-folder" });
      folders.addStored(records, name);
      chooseFolder(name, records);
    },
    setShowFolders: showFolders,
    setDragOverTargets,
    collapse: () => {
      viewDispatch({ type: "collapse" });
      api.collapseDropWindow();
    },
    reload: () => folders.reload(),
  };

  const isExpanded = view.expanded;
  const images = shownFiles(mode, activeFolder?.files ?? []);
  const shown = layers(mode, images.length > 0, activeFolder !== null);
  const page: ChromePage = {
    folders: entries,
    activeFolder,
    images,
    showFolders: mode.showFolders,
    isExpanded,
    isDragOver: mode.dragOver,
    dragOverTargets: mode.dragOverTargets,
    isDraggingOut: shown.draggingOut,
    holderColor,
    leftAction: quick.left,
    rightAction: quick.right,
  };
  const chrome = { page, actions };

  if (mode.renameFiles) {
    return (
      <main className="drop-page">
        <TopStrip {...chrome} />
        <div className="container" data-expanded="true" data-drag="false">
          <RenameScreen
            {...chrome}
            files={mode.renameFiles}
            onClose={() => dispatch({ type: "batch-rename-closed" })}
          />
        </div>
      </main>
    );
  }

  // The whole window takes the drag: its margins and top strip too, so a drag crossing them keeps
  // the drop targets.
  return (
    <main className="drop-page" ref={dropZone} onDragOver={input.onDragOver} onDrop={input.onDrop}>
      <TopStrip {...chrome} />
      <div className="container" data-expanded={String(isExpanded)} data-drag={String(shown.drag)}>
        <div className="drop-zone">
          {shown.files && (
            <FilesLayer
              chrome={chrome}
              hidden={shown.filesHidden}
              images={images}
              isExpanded={isExpanded}
              isDraggingOut={shown.draggingOut}
              stackEntering={view.stackEntering}
              onStackEntered={() => viewDispatch({ type: "stack-entered" })}
              selectionResetKey={view.selectionResetKey}
              renamingFilePath={mode.renamingFilePath}
              onRenameDone={() => dispatch({ type: "file-rename-done" })}
              menuPath={view.menuPath}
              onMenuOpen={(path) => viewDispatch({ type: "menu-opened", path })}
              onDragOutStart={(records) => dispatch({ type: "drag-out-started", paths: records.map((r) => r.path) })}
            />
          )}
          {shown.folders && <FoldersView {...chrome} />}
          {shown.dropTargets && <DropTargets {...chrome} />}
        </div>
        {shown.header && <Header {...chrome} />}
      </div>
    </main>
  );
}
