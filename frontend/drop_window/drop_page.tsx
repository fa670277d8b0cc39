// The drop window's page: the stored files by folder, the active folder's files as a stack or a
// grid, and what the user drops or pastes onto it.
import { type DragEvent, useCallback, useEffect, useReducer, useRef, useState } from "react";
import type { QuickAction } from "../shared/client/constants";
import { useApi } from "../shared/client/api_context";
import { storageUrlPrefix, toStorageUrl } from "../shared/client/storage_url";
import { type ChromeActions, type ChromePage, DropTargets, FoldersView, Header, RenameScreen, TopStrip } from "./chrome";
import { dragAddress } from "./drop_input";
import { isEditable } from "./editable";
import { FilesLayer } from "./files_layer";
import { chooseActiveFolder, type FolderEntry, type PageRecord, samePaths, type StoredFile, type StoredFilesPatch } from "./records";
import { ShelfList } from "./shelf_list";
import { clipboardImages, readDrop, storeFromClipboard, storeFromDragEvent } from "./store_drop";
import { DragPresence } from "./drag_presence";
import { DragPresenceProvider, useDragPresence } from "./use_drag_over";
import { idle, layers, reducePageMode, shownFiles } from "./page_mode";
import { removeOnAbort } from "../shared/client/listening";
import "./drop_page.css";

export interface DropPageProps {
  // The current time in the records' unit (Unix seconds).
  now?: () => number;
  // The answer of a list request made before the page mounted, taken for its first load.
  firstList?: Promise<unknown>;
}

const unixSeconds = () => Math.floor(Date.now() / 1000);

// Page records of an event keep their storage URLs; a record with a root-relative path gets one.
function asPageRecord(record: PageRecord): PageRecord {
  return record.path.startsWith(storageUrlPrefix()) ? record : { ...record, path: toStorageUrl(record.path) };
}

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

function DropPageContent({ now = unixSeconds, firstList }: DropPageProps) {
  const api = useApi();
  const [folders, setFolders] = useState<FolderEntry[]>([]);
  const [activeFolder, setActiveFolderState] = useState<FolderEntry | null>(null);
  const [mode, dispatch] = useReducer(reducePageMode, idle);
  const [isExpanded, setIsExpanded] = useState(false);
  const [stackEntering, setStackEntering] = useState(false);
  const [selectionResetKey, setSelectionResetKey] = useState(0);
  const [holderColor, setHolderColor] = useState("");
  const [menuPath, setMenuPath] = useState<string | null>(null);
  const [leftAction, setLeftAction] = useState<QuickAction>("folders");
  const [rightAction, setRightAction] = useState<QuickAction>("copy-to");
  const presence = useDragPresence();
  const dropZone = useRef<HTMLElement | null>(null);

  // Event handlers read these, not the state of the render that registered them.
  const foldersRef = useRef(folders);
  const activeRef = useRef(activeFolder);
  const modeRef = useRef(mode);
  modeRef.current = mode;
  // The native side's list and the records made for it: a list event keeps those of the files it
  // did not change.
  const [shelf] = useState(() => new ShelfList());

  const setActive = useCallback((entry: FolderEntry | null) => {
    activeRef.current = entry;
    setActiveFolderState(entry);
  }, []);

  const applyFolders = useCallback(
    (next: FolderEntry[]) => {
      foldersRef.current = next;
      setFolders(next);
      const choice = chooseActiveFolder(next, activeRef.current?.name ?? null, () => {
        try {
          return String(api.getActiveFolder() ?? "");
        } catch (err) {
          console.error("reading the active folder failed", err);
          return "";
        }
      });
      if (!choice) return;
      setActive(choice.entry);
      if (choice.kind === "first") api.setActiveFolder(choice.entry.name);
    },
    [api, setActive],
  );

  const pendingFirstList = useRef(firstList);
  // A whole list asked for after a patch that did not follow; one at a time.
  const catchingUp = useRef(false);
  const reload = useCallback(() => {
    const list = pendingFirstList.current ?? api.getStoredFiles();
    pendingFirstList.current = undefined;
    list.then(
      (answer) => {
        catchingUp.current = false;
        applyFolders(shelf.whole(Array.isArray(answer) ? (answer as StoredFile[]) : [], null, foldersRef.current));
      },
      (err: unknown) => {
        catchingUp.current = false;
        console.error("loading the stored files failed", err);
      },
    );
  }, [api, applyFolders, shelf]);

  // The folders after a list event, made against the folders shown now; null when the event was
  // a patch to a list the page does not hold, which then asks for the whole list.
  const foldersOf = useCallback(
    (list: unknown, number: unknown) => {
      const next = shelf.event(list, number, foldersRef.current);
      if (!next && !catchingUp.current) {
        catchingUp.current = true;
        reload();
      }
      return next;
    },
    [shelf, reload],
  );

  const applyList = useCallback(
    (list: unknown, number: unknown) => {
      const next = foldersOf(list, number);
      if (next) applyFolders(next);
    },
    [applyFolders, foldersOf],
  );

  const resetSelection = useCallback(() => setSelectionResetKey((k) => k + 1), []);

  const readQuickActions = useCallback(() => {
    Promise.all([api.getQuickActionLeft(), api.getQuickActionRight()]).then(
      ([left, right]) => {
        setLeftAction(left as QuickAction);
        setRightAction(right as QuickAction);
      },
      (err: unknown) => console.error("reading the quick actions failed", err),
    );
  }, [api]);

  const showFolders = useCallback(
    (show: boolean) => {
      dispatch({ type: "folders-shown", show });
      // A list that takes every change since it came is the native side's.
      if (show && !shelf.inStep) reload();
    },
    [reload, shelf],
  );

  const chooseFolder = useCallback(
    (name: string, records: readonly PageRecord[] = []) => {
      const entry = foldersRef.current.find((f) => f.name === name) ?? { name, files: [...records] };
      setActive(entry);
      api.setActiveFolder(name);
      dispatch({ type: "folders-shown", show: false });
    },
    [api, setActive],
  );

  const addStored = useCallback(
    (records: readonly PageRecord[], folder: string) => {
      if (records.length === 0) return;
      const next = shelf.addOptimistic(foldersRef.current, records, folder, now());
      foldersRef.current = next;
      setFolders(next);
      const entry = next.find((f) => f.name === folder);
      if (entry && activeRef.current?.name === folder) setActive(entry);
    },
    [now, setActive, shelf],
  );

  const hideIfCloses = useCallback(async () => {
    if ((await api.getAppBehavior()) === "closes") api.hideDropWindowAnimated(100);
  }, [api]);

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.refreshStoredFiles((list: unknown, number: unknown) => {
        applyList(list, number);
        dispatch({ type: "list-arrived" });
        resetSelection();
      }),
      api.onThumbnailsUpdated((list: unknown, number: unknown) => applyList(list, number)),
      api.onStorageChanged((list: unknown, number: unknown) => {
        const active = activeRef.current;
        const next = foldersOf(list, number);
        if (!next) return;
        const shown = next.find((f) => f.name === active?.name);
        applyFolders(next);
        // A kept entry holds the same records, so the same paths.
        if (shown !== active && !samePaths(active?.files, shown?.files)) resetSelection();
      }),
      api.onStoredFilesPatched((patch: StoredFilesPatch) => {
        applyFolders(shelf.patched(patch, foldersRef.current));
        dispatch({ type: "list-arrived" });
        resetSelection();
      }),
      api.onDragEnd((outside: boolean, stays: boolean) => {
        setMenuPath(null);
        dispatch({ type: "drag-out-ended", outside: Boolean(outside), stays: Boolean(stays) });
        if (stays && outside) resetSelection();
      }),
      api.onFileActionsClose(() => setMenuPath(null)),
      api.onMultiFileActionsClose(() => setMenuPath(null)),
      api.onHolderColorChanged((folder: string, colour: string) => {
        if (folder === activeRef.current?.name) setHolderColor(colour || "");
      }),
      api.onModeChanged((expanded: boolean) => setIsExpanded(Boolean(expanded))),
      api.onFileRenameSelected((record: PageRecord) => dispatch({ type: "file-rename", path: asPageRecord(record).path })),
      api.onMultiFileRenameSelected((records: PageRecord[]) => {
        dispatch({ type: "batch-rename", records: records.map(asPageRecord) });
        api.setRenameMode(true);
      }),
      api.onFoldersOpened(() => showFolders(true)),
      api.onQuickActionsChanged(readQuickActions),
    );
    reload();
    readQuickActions();
    return () => effect.abort();
  }, [api, applyFolders, applyList, foldersOf, reload, readQuickActions, resetSelection, showFolders, shelf]);

  useEffect(() => {
    api.setShowFolders(mode.showFolders);
  }, [api, mode.showFolders]);

  useEffect(() => {
    // While a file's actions are open only the top strip moves the window; a press anywhere else
    // closes them (the window takes the focus) and still does what it presses.
    document.body.classList.toggle("overlay", menuPath !== null);
  }, [menuPath]);

  const activeName = activeFolder?.name ?? null;
  useEffect(() => {
    if (activeName === null) return;
    let current = true;
    api.getHolderColor(activeName).then(
      (colour) => {
        if (current) setHolderColor(typeof colour === "string" ? colour : "");
      },
      (err: unknown) => console.error("reading the folder colour failed", err),
    );
    return () => {
      current = false;
    };
  }, [api, activeName]);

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
  }, [presence]);

  useEffect(() => {
    const onPaste = async (event: ClipboardEvent) => {
      if (isEditable(event.target)) return;
      event.preventDefault();
      const images = clipboardImages(event.clipboardData);
      const folder = activeRef.current?.name ?? "";
      try {
        const added = await api.addFromClipboard();
        let something = Array.isArray(added) && added.length > 0;
        if (!something && images.length > 0) {
          await storeFromClipboard(api, images, folder);
          reload();
          something = true;
        }
        if (something) await hideIfCloses();
      } catch (err) {
        console.error("Failed to paste:", err);
      }
    };
    const effect = new AbortController();
    document.addEventListener("paste", onPaste, { signal: effect.signal });
    return () => effect.abort();
  }, [api, reload, hideIfCloses]);

  // Takes the drag: without it the window refuses the drop.
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    dispatch({ type: "drag-over" });
  };

  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const address = dragAddress(event.dataTransfer);
    const input = readDrop(event.nativeEvent);
    const ownDrag = modeRef.current.dragOut !== null && !modeRef.current.dragOut.leaving;
    api.cancelDragDeletion();
    dispatch({ type: "dropped" });
    if (ownDrag) return;
    const folder = activeRef.current?.name ?? "";
    try {
      const records = await storeFromDragEvent(api, input, folder, address);
      addStored(records, folder);
      await hideIfCloses();
    } catch (err) {
      console.error("Failed to store dropped files:", err);
    }
  };

  const setDragOverTargets = useCallback((over: boolean) => dispatch({ type: "targets-hovered", over }), []);
  const actions: ChromeActions = {
    chooseFolder: (name) => chooseFolder(name),
    dropToFolder: (name, records) => {
      dispatch({ type: "dropped-to-folder" });
      addStored(records, name);
      chooseFolder(name, records);
    },
    setShowFolders: showFolders,
    setDragOverTargets,
    collapse: () => {
      setStackEntering(true);
      api.collapseDropWindow();
    },
    reload,
  };

  const images = shownFiles(mode, activeFolder?.files ?? []);
  const shown = layers(mode, images.length > 0, activeFolder !== null);
  const page: ChromePage = {
    folders,
    activeFolder,
    images,
    showFolders: mode.showFolders,
    isExpanded,
    isDragOver: mode.dragOver,
    dragOverTargets: mode.dragOverTargets,
    isDraggingOut: shown.draggingOut,
    holderColor,
    leftAction,
    rightAction,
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
    <main className="drop-page" ref={dropZone} onDragOver={onDragOver} onDrop={onDrop}>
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
              stackEntering={stackEntering}
              onStackEntered={() => setStackEntering(false)}
              selectionResetKey={selectionResetKey}
              renamingFilePath={mode.renamingFilePath}
              onRenameDone={() => dispatch({ type: "file-rename-done" })}
              menuPath={menuPath}
              onMenuOpen={setMenuPath}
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
