// What the drop page hands to the parts around its files: the header, the footer, the folders
// view, the drop targets, the top strip and the batch rename screen. The page owns all state;
// these components read it from `page` and change it only through `actions`.
import type { QuickAction } from "../../shared/client/constants";
import type { FolderEntry, PageRecord } from "../records";

export interface ChromePage {
  folders: readonly FolderEntry[];
  // The folder shown, or null before the first list arrived.
  activeFolder: FolderEntry | null;
  // The active folder's files, as shown.
  images: readonly PageRecord[];
  showFolders: boolean;
  isExpanded: boolean;
  // An outside drag hovers the drop zone.
  isDragOver: boolean;
  // A drag hovers the drop targets' "Folders" button or a folder target.
  dragOverTargets: boolean;
  isDraggingOut: boolean;
  // The active folder's colour, "" when it has none.
  holderColor: string;
  leftAction: QuickAction;
  rightAction: QuickAction;
}

export interface ChromeActions {
  // Makes the named folder active and sends "set-active-folder"; leaves the folders view.
  chooseFolder(name: string): void;
  // The drop-to-folder step after files were stored into `name` from a folder tile or target.
  dropToFolder(name: string, records: readonly PageRecord[]): void;
  // Shows or leaves the folders view; showing it loads the list again.
  setShowFolders(show: boolean): void;
  setDragOverTargets(over: boolean): void;
  // The header's back button: the stack animates in and the window collapses.
  collapse(): void;
  // Loads the list of stored files again.
  reload(): void;
}

export interface ChromeProps {
  page: ChromePage;
  actions: ChromeActions;
}

export interface RenameScreenProps extends ChromeProps {
  // The records being renamed.
  files: readonly PageRecord[];
  // Back or confirm: the page leaves the rename screen.
  onClose(): void;
}
