// The drop window's page: the stored files by folder, the active folder's files as a stack or a
// grid, and what the user drops or pastes onto it.
import { type DragEvent, useCallback, useEffect, useRef, useState } from "react";
import type { QuickAction } from "../shared/client/constants";
import type { ElectronAPI } from "../shared/client/facade";
import { storageUrlPrefix, toStorageUrl } from "../shared/client/storage_url";
import { type ChromeActions, type ChromePage, DropTargets, FoldersView, Header, RenameScreen, TopStrip } from "./chrome";
import { dragAddress } from "./drop_input";
import { isEditable } from "./editable";
import { FilesLayer } from "./files_layer";
import {
  addOptimistic,
  applyStoredFilesPatch,
  chooseActiveFolder,
  type FolderEntry,
  type PageRecord,
  pathsKey,
  processFiles,
  type RecordMemo,
  type StoredFile,
  type StoredFilesPatch,
} from "./records";
import { clipboardImages, readDrop, storeFromClipboard, storeFromDragEvent } from "./store_drop";
import { DragPresence } from "./drag_presence";
import { DragPresenceProvider, useDragOver, useDragPresence } from "./use_drag_over";
import "./drop_page.css";

export interface DropPageProps {
  api?: ElectronAPI;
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

function DropPageContent({ api = window.electronAPI, now = unixSeconds, firstList }: DropPageProps) {
  const [folders, setFolders] = useState<FolderEntry[]>([]);
  const [activeFolder, setActiveFolderState] = useState<FolderEntry | null>(null);
  const [showFolders, setShowFolders] = useState(false);
  const [isExpanded, setIsExpanded] = useState(false);
  const [isDraggingOut, setIsDraggingOut] = useState(false);
  const [dragOverTargets, setDragOverTargets] = useState(false);
  const [stackEntering, setStackEntering] = useState(false);
  const [selectionResetKey, setSelectionResetKey] = useState(0);
  const [renameFiles, setRenameFiles] = useState<PageRecord[] | null>(null);
  const [holderColor, setHolderColor] = useState("");
  const [renamingFilePath, setRenamingFilePath] = useState<string | null>(null);
  const [menuPath, setMenuPath] = useState<string | null>(null);
  const [leftAction, setLeftAction] = useState<QuickAction>("folders");
  const [rightAction, setRightAction] = useState<QuickAction>("copy-to");
  const presence = useDragPresence();
  const { ref: dropZoneRef, isDragOver, onDragOver, resetDrag } = useDragOver<HTMLElement>(!isDraggingOut, false);

  // Event handlers read these, not the state of the render that registered them.
  const foldersRef = useRef(folders);
  const activeRef = useRef(activeFolder);
  // The records made for the last list: a list event keeps those of the files it did not change.
  const recordsRef = useRef<RecordMemo>(new Map());
  const draggingOutRef = useRef(isDraggingOut);
  draggingOutRef.current = isDraggingOut;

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

  // The folders of a list as the page shows them, made against the list shown now.
  const foldersOf = useCallback((list: unknown) => {
    const processed = processFiles(Array.isArray(list) ? (list as StoredFile[]) : [], {
      records: recordsRef.current,
      folders: foldersRef.current,
    });
    recordsRef.current = processed.records;
    return processed.folders;
  }, []);

  const applyList = useCallback((list: unknown) => applyFolders(foldersOf(list)), [applyFolders, foldersOf]);

  const pendingFirstList = useRef(firstList);
  const reload = useCallback(() => {
    const list = pendingFirstList.current ?? api.getStoredFiles();
    pendingFirstList.current = undefined;
    list.then(applyList, (err: unknown) => console.error("loading the stored files failed", err));
  }, [api, applyList]);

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

  const chooseFolder = useCallback(
    (name: string, records: readonly PageRecord[] = []) => {
      const entry = foldersRef.current.find((f) => f.name === name) ?? { name, files: [...records] };
      setActive(entry);
      api.setActiveFolder(name);
      setShowFolders(false);
    },
    [api, setActive],
  );

  const addStored = useCallback(
    (records: readonly PageRecord[], folder: string) => {
      if (records.length === 0) return;
      const next = addOptimistic([], foldersRef.current, records, folder, now()).folders;
      foldersRef.current = next;
      setFolders(next);
      const entry = next.find((f) => f.name === folder);
      if (entry && activeRef.current?.name === folder) setActive(entry);
    },
    [now, setActive],
  );

  const hideIfCloses = useCallback(async () => {
    if ((await api.getAppBehavior()) === "closes") api.hideDropWindowAnimated(100);
  }, [api]);

  useEffect(() => {
    const removers = [
      api.refreshStoredFiles((list: unknown) => {
        applyList(list);
        setIsDraggingOut(false);
        resetSelection();
      }),
      api.onThumbnailsUpdated((list: unknown) => applyList(list)),
      api.onStorageChanged((list: unknown) => {
        const active = activeRef.current;
        const next = foldersOf(list);
        const shown = next.find((f) => f.name === active?.name);
        applyFolders(next);
        // A kept entry holds the same records, so the same paths.
        if (shown !== active && pathsKey(active?.files) !== pathsKey(shown?.files)) resetSelection();
      }),
      api.onStoredFilesPatched((patch: StoredFilesPatch) => {
        applyFolders(applyStoredFilesPatch(foldersRef.current, patch));
        setIsDraggingOut(false);
        resetSelection();
      }),
      api.onDragEnd((outside: boolean, stays: boolean) => {
        setMenuPath(null);
        setDragOverTargets(false);
        setIsDraggingOut(false);
        if (stays && outside) resetSelection();
      }),
      api.onFileActionsClose(() => setMenuPath(null)),
      api.onMultiFileActionsClose(() => setMenuPath(null)),
      api.onHolderColorChanged((folder: string, colour: string) => {
        if (folder === activeRef.current?.name) setHolderColor(colour || "");
      }),
    ];
    api.onModeChanged((expanded: boolean) => setIsExpanded(Boolean(expanded)));
    api.onFileRenameSelected((record: PageRecord) => setRenamingFilePath(asPageRecord(record).path));
    api.onMultiFileRenameSelected((records: PageRecord[]) => {
      setRenameFiles(records.map(asPageRecord));
      api.setRenameMode(true);
    });
    api.onFoldersOpened(() => {
      setShowFolders(true);
      reload();
    });
    api.onQuickActionsChanged(readQuickActions);
    reload();
    readQuickActions();
    return () => removers.forEach((remove) => remove());
  }, [api, applyFolders, applyList, foldersOf, reload, readQuickActions, resetSelection]);

  useEffect(() => {
    api.setShowFolders(showFolders);
  }, [api, showFolders]);

  useEffect(() => {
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
    const listening = new AbortController();
    const unsubscribe = presence.subscribe((_under, change) => {
      if (change !== "left") return;
      setDragOverTargets(false);
      resetDrag();
    });
    listening.signal.addEventListener("abort", unsubscribe);
    document.addEventListener(
      "mousedown",
      () => {
        if (presence.inProgress) return;
        presence.reset();
        resetDrag();
        setDragOverTargets(false);
      },
      { signal: listening.signal },
    );
    return () => listening.abort();
  }, [presence, resetDrag]);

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
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [api, reload, hideIfCloses]);

  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const address = dragAddress(event.dataTransfer);
    const input = readDrop(event.nativeEvent);
    api.cancelDragDeletion();
    if (draggingOutRef.current) {
      setIsDraggingOut(false);
      return;
    }
    resetDrag();
    setIsDraggingOut(false);
    const folder = activeRef.current?.name ?? "";
    try {
      const records = await storeFromDragEvent(api, input, folder, address);
      addStored(records, folder);
      await hideIfCloses();
    } catch (err) {
      console.error("Failed to store dropped files:", err);
    }
  };

  const actions: ChromeActions = {
    chooseFolder: (name) => chooseFolder(name),
    dropToFolder: (name, records) => {
      resetDrag();
      setDragOverTargets(false);
      setShowFolders(false);
      addStored(records, name);
      chooseFolder(name, records);
    },
    setShowFolders: (show) => {
      setShowFolders(show);
      if (show) reload();
    },
    setDragOverTargets,
    collapse: () => {
      setStackEntering(true);
      api.collapseDropWindow();
    },
    reload,
  };

  const images = activeFolder?.files ?? [];
  const page: ChromePage = {
    folders,
    activeFolder,
    images,
    showFolders,
    isExpanded,
    isDragOver,
    dragOverTargets,
    isDraggingOut,
    holderColor,
    leftAction,
    rightAction,
  };
  const chrome = { page, actions };

  if (renameFiles) {
    const close = () => setRenameFiles(null);
    return (
      <main className="drop-page">
        <TopStrip {...chrome} />
        <div className="container" data-expanded="true" data-drag="false">
          <RenameScreen {...chrome} files={renameFiles} onClose={close} />
        </div>
      </main>
    );
  }

  const outsideDrag = isDragOver && !isDraggingOut;
  const dragHover = outsideDrag || dragOverTargets;
  const filesShown = images.length > 0 && !showFolders;
  // The whole window takes the drag: its margins and top strip too, so a drag crossing them keeps
  // the drop targets.
  return (
    <main className="drop-page" ref={dropZoneRef} onDragOver={onDragOver} onDrop={onDrop}>
      <TopStrip {...chrome} />
      <div className="container" data-expanded={String(isExpanded)} data-drag={String(isDragOver || dragOverTargets)}>
        <div className="drop-zone">
          {filesShown && (
            <FilesLayer
              api={api}
              chrome={chrome}
              hidden={dragHover}
              images={images}
              isExpanded={isExpanded}
              isDraggingOut={isDraggingOut}
              stackEntering={stackEntering}
              onStackEntered={() => setStackEntering(false)}
              selectionResetKey={selectionResetKey}
              renamingFilePath={renamingFilePath}
              onRenameDone={() => setRenamingFilePath(null)}
              menuPath={menuPath}
              onMenuOpen={setMenuPath}
              onDragOutStart={() => setIsDraggingOut(true)}
            />
          )}
          {showFolders && !dragHover && <FoldersView {...chrome} />}
          {(dragHover || (!filesShown && !showFolders)) && <DropTargets {...chrome} />}
        </div>
        {activeFolder && (!dragHover || isDraggingOut) && <Header {...chrome} />}
      </div>
      {menuPath !== null && <div className="actions-overlay" onPointerDown={(e) => e.stopPropagation()} />}
    </main>
  );
}
