// The drop page's modes: an outside drag over the window or its drop targets, the folders view,
// a drag-out of the page's own files, and renaming. One reducer moves them; `layers` says what
// the window shows for them.
import type { PageRecord } from "./records";

export interface DragOut {
  // The paths of the files being dragged out.
  paths: readonly string[];
  // The drag ended outside and the files leave the shelf: they stay hidden until the list event
  // that removes them arrives, so they never flash back in between.
  leaving: boolean;
}

export interface PageMode {
  // An outside drag hovers the window (never while the page's own drag-out runs).
  dragOver: boolean;
  // A drag hovers the drop targets' "Folders" button or a folder target.
  dragOverTargets: boolean;
  showFolders: boolean;
  dragOut: DragOut | null;
  // The batch rename screen's records.
  renameFiles: readonly PageRecord[] | null;
  // The grid tile whose name is being typed.
  renamingFilePath: string | null;
}

export const idle: PageMode = {
  dragOver: false,
  dragOverTargets: false,
  showFolders: false,
  dragOut: null,
  renameFiles: null,
  renamingFilePath: null,
};

export type PageEvent =
  // An outside drag passes over the window.
  | { type: "drag-over" }
  // The drag is no longer over the window's drop zone (it may still hover the drop targets).
  | { type: "drag-off-zone" }
  // The drag left the window, or a press found a drag that ended without its events.
  | { type: "drag-gone" }
  | { type: "targets-hovered"; over: boolean }
  // Something was dropped on the drop zone.
  | { type: "dropped" }
  // Files were dropped on a folder tile or target.
  | { type: "dropped-to-folder" }
  | { type: "folders-shown"; show: boolean }
  | { type: "drag-out-started"; paths: readonly string[] }
  | { type: "drag-out-ended"; outside: boolean; stays: boolean }
  // A list or patch event replaced the files.
  | { type: "list-arrived" }
  | { type: "batch-rename"; records: readonly PageRecord[] }
  | { type: "batch-rename-closed" }
  | { type: "file-rename"; path: string }
  | { type: "file-rename-done" };

const draggingOut = (mode: PageMode) => mode.dragOut !== null && !mode.dragOut.leaving;

export function reducePageMode(mode: PageMode, event: PageEvent): PageMode {
  switch (event.type) {
    case "drag-over":
      return draggingOut(mode) || mode.dragOver ? mode : { ...mode, dragOver: true };
    case "drag-off-zone":
      return mode.dragOver ? { ...mode, dragOver: false } : mode;
    case "drag-gone":
      return mode.dragOver || mode.dragOverTargets ? { ...mode, dragOver: false, dragOverTargets: false } : mode;
    case "targets-hovered":
      return mode.dragOverTargets === event.over ? mode : { ...mode, dragOverTargets: event.over };
    case "dropped":
      // A drop of the page's own drag-out back onto the window keeps the files.
      return { ...mode, dragOver: false, dragOut: draggingOut(mode) ? null : mode.dragOut };
    case "dropped-to-folder":
      return { ...mode, dragOver: false, dragOverTargets: false, showFolders: false };
    case "folders-shown":
      return mode.showFolders === event.show ? mode : { ...mode, showFolders: event.show };
    case "drag-out-started":
      return { ...mode, dragOver: false, dragOut: { paths: event.paths, leaving: false } };
    case "drag-out-ended": {
      const leaving = event.outside && !event.stays && mode.dragOut !== null;
      return { ...mode, dragOverTargets: false, dragOut: leaving ? { ...mode.dragOut!, leaving } : null };
    }
    case "list-arrived":
      return mode.dragOut === null ? mode : { ...mode, dragOut: null };
    case "batch-rename":
      return { ...mode, renameFiles: event.records };
    case "batch-rename-closed":
      return { ...mode, renameFiles: null };
    case "file-rename":
      return { ...mode, renamingFilePath: event.path };
    case "file-rename-done":
      return mode.renamingFilePath === null ? mode : { ...mode, renamingFilePath: null };
  }
}

// The files shown: those a drag-out moved away are left out until the list removes them.
export function shownFiles(mode: PageMode, files: readonly PageRecord[]): readonly PageRecord[] {
  if (!mode.dragOut?.leaving) return files;
  const leaving = new Set(mode.dragOut.paths);
  return files.filter((f) => !leaving.has(f.path));
}

export interface Layers {
  screen: "rename" | "drop";
  // The files layer is mounted; `filesHidden` keeps it mounted under the drop targets.
  files: boolean;
  filesHidden: boolean;
  folders: boolean;
  dropTargets: boolean;
  header: boolean;
  // The container's drag look.
  drag: boolean;
  // The page's own drag-out runs.
  draggingOut: boolean;
}

export function layers(mode: PageMode, hasFiles: boolean, hasActiveFolder: boolean): Layers {
  const outside = mode.dragOver || mode.dragOverTargets;
  const out = draggingOut(mode);
  const files = hasFiles && !mode.showFolders;
  return {
    screen: mode.renameFiles ? "rename" : "drop",
    files,
    filesHidden: files && outside,
    folders: mode.showFolders && !outside,
    dropTargets: outside || (!files && !mode.showFolders),
    header: hasActiveFolder && (!outside || out),
    drag: outside,
    draggingOut: out,
  };
}
