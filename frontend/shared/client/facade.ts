// The page facade `window.electronAPI`: one method per channel a page uses, built from one table.
import { ACTIVE_FOLDER_CHANNEL, EDITOR_DATA_CHANNEL, STORED_FILES_CHANNEL } from "./channels";
import { dropPaths } from "./drop";
import type { Listener, Transport } from "./transport";

// How a subscription hands the event's arguments to its listener.
type Takes = "none" | "first" | "all";

interface Subscription {
  event: string;
  takes: Takes;
}

const invokes = {
  storeFile: "save-image-to-storage",
  importFilesFromPaths: "import-files-from-paths",
  getStoredFiles: STORED_FILES_CHANNEL,
  copySelectedTo: "copy-selected-to",
  moveSelectedTo: "move-selected-to",
  deleteSelectedFiles: "delete-selected-files",
  zipFiles: "zip-files",
  createPdfFromFiles: "create-pdf-from-files",
  mergePdfs: "merge-pdfs",
  compressEachPdf: "compress-each-pdf",
  mergeAndCompressPdfs: "merge-and-compress-pdfs",
  getAccentColor: "get-accent-color",
  getSystemAccentColor: "get-system-accent-color",
  setAccentColor: "set-accent-color",
  getHolderColor: "get-holder-color",
  setHolderColor: "set-holder-color",
  getTheme: "get-theme",
  setTheme: "set-theme",
  getFontSize: "get-font-size",
  deleteFile: "delete-file",
  copyFileTo: "copy-file-to",
  moveFileTo: "move-file-to",
  renameFolder: "rename-folder",
  getWindowPosition: "get-window-position",
  addFromClipboard: "add-from-clipboard",
  copyToClipboard: "copy-to-clipboard",
  copyAllTo: "copy-all-to",
  moveAllTo: "move-all-to",
  clearAll: "clear-all",
  getLaunchOnStartup: "get-launch-on-startup",
  setLaunchOnStartup: "set-launch-on-startup",
  saveLinkToStorage: "save-link-to-storage",
  saveImageFromUrl: "save-image-from-url",
  getSaveFilesAfterExtraction: "get-save-files-after-extraction",
  setSaveFilesAfterExtraction: "set-save-files-after-extraction",
  getStoragePath: "get-storage-path",
  setStoragePath: "set-storage-path",
  chooseStoragePath: "choose-storage-path",
  getModifierKey: "get-modifier-key",
  setModifierKey: "set-modifier-key",
  getModifierKeyEnabled: "get-modifier-key-enabled",
  setModifierKeyEnabled: "set-modifier-key-enabled",
  getShakeSensitivity: "get-shake-sensitivity",
  setShakeSensitivity: "set-shake-sensitivity",
  getAppBehavior: "get-app-behavior",
  setAppBehavior: "set-app-behavior",
  getGameDetectorEnabled: "get-game-detector-enabled",
  setGameDetectorEnabled: "set-game-detector-enabled",
  getGameDetectorBlocklist: "get-game-detector-blocklist",
  setGameDetectorBlocklist: "set-game-detector-blocklist",
  pickExeForBlocklist: "pick-exe-for-blocklist",
  getQuickActionLeft: "get-quick-action-left",
  setQuickActionLeft: "set-quick-action-left",
  getQuickActionRight: "get-quick-action-right",
  setQuickActionRight: "set-quick-action-right",
  clearActiveFolder: "clear-active-folder",
  getDistributionChannel: "get-distribution-channel",
  getPlatformCapabilities: "get-platform-capabilities",
  renameFile: "rename-file",
  renameFiles: "rename-files",
  getCloudStatuses: "get-cloud-statuses",
  connectCloud: "connect-cloud",
  disconnectCloud: "disconnect-cloud",
  syncCloud: "sync-cloud",
  uploadFileToCloud: "upload-file-to-cloud",
  removeFileFromCloud: "remove-file-from-cloud",
  getStorageFolderPath: "get-storage-folder-path",
  saveEditedImage: "editor-save-image",
  saveEditedPdf: "editor-save-pdf",
  applyPdfPageOps: "editor-apply-page-ops",
} as const;

const sends = {
  hideDropWindow: "hide-drop-window",
  hideDropWindowAnimated: "hide-drop-window-animated",
  dragOutImage: "drag-out-image",
  dragOutImages: "drag-out-images",
  cancelDragDeletion: "cancel-drag-deletion",
  expandDropWindow: "expand-drop-window",
  collapseDropWindow: "collapse-drop-window",
  openFileActions: "open-file-actions",
  openMultiFileActions: "open-multi-file-actions",
  openPdfTools: "open-pdf-tools",
  scheduleClosePdfTools: "schedule-close-pdf-tools",
  cancelClosePdfTools: "cancel-close-pdf-tools",
  openOptions: "open-options",
  closeOptions: "close-options",
  openGeneralActions: "open-general-actions",
  closeGeneralActions: "close-general-actions",
  scheduleCloseGeneralActions: "schedule-close-general-actions",
  cancelCloseGeneralActions: "cancel-close-general-actions",
  openPositionActions: "open-position-actions",
  closePositionActions: "close-position-actions",
  scheduleClosePositionActions: "schedule-close-position-actions",
  cancelClosePositionActions: "cancel-close-position-actions",
  setRenameMode: "set-rename-mode",
  openFolders: "open-folders",
  openUrl: "open-url",
  setCloudActionsLocked: "set-cloud-actions-locked",
  showInFolder: "show-in-folder",
  openFile: "open-file",
  showFileProperties: "show-file-properties",
  showFilesProperties: "show-files-properties",
  setActiveFolder: "set-active-folder",
  setWindowPosition: "set-window-position",
  setShowFolders: "set-show-folders",
  openSettings: "open-settings",
  closeSettings: "close-settings",
  openFolderRename: "open-folder-rename",
  closeFolderRename: "close-folder-rename",
  setFolderRenameColorPickerActive: "folder-rename-color-picker-active",
  openQuickActions: "open-quick-actions",
  closeQuickActions: "close-quick-actions",
  checkForUpdates: "check-for-updates",
  multiFileRenameSelected: "multi-file-rename-selected",
  fileRenameSelected: "file-rename-selected",
  cancelCloudConnect: "cancel-cloud-connect",
  cancelSync: "cancel-sync",
  openCloudActions: "open-cloud-actions",
  closeCloudActions: "close-cloud-actions",
  scheduleCloseCloudActions: "schedule-close-cloud-actions",
  cancelCloseCloudActions: "cancel-close-cloud-actions",
  showToast: "show-toast",
  updateToastProgress: "update-toast-progress",
  toastDone: "toast-done",
  toastError: "toast-error",
  toastOpenFolder: "toast-open-folder",
  toastClose: "toast-close",
  toastSetExpanded: "toast-set-expanded",
  openEditor: "open-editor",
  confirmEditorOpen: "editor-confirm-open",
  setEditorDirty: "editor-set-dirty",
  closeEditor: "close-editor",
  minimizeEditor: "minimize-editor",
  toggleMaximizeEditor: "toggle-maximize-editor",
} as const;

const syncs = {
  getActiveFolder: ACTIVE_FOLDER_CHANNEL,
} as const;

function on<E extends string>(event: E, takes: Takes = "first"): Subscription & { event: E } {
  return { event, takes };
}

const subscriptions = {
  // The list events: the list or its patch, and the event's number.
  refreshStoredFiles: on("refresh-stored-files", "all"),
  onThumbnailsUpdated: on("thumbnails-updated", "all"),
  onStorageChanged: on("storage-changed", "all"),
  onStoredFilesPatched: on("stored-files-patched", "first"),
  onDragEnd: on("drag-end", "all"),
  fileActionsData: on("file-actions-data", "all"),
  multiFileActionsData: on("multi-file-actions-data", "first"),
  onMultiFileActionsClose: on("multi-file-actions-closed", "none"),
  pdfToolsData: on("pdf-tools-data", "first"),
  onPdfToolsClosed: on("pdf-tools-closed", "none"),
  onHolderColorChanged: on("holder-color-changed", "all"),
  onAccentColorChanged: on("accent-color-changed", "first"),
  onOptionsClosed: on("options-closed", "none"),
  onFileActionsClose: on("file-actions-closed", "none"),
  onGeneralActionsClosed: on("general-actions-closed", "none"),
  onPositionActionsClosed: on("position-actions-closed", "none"),
  onFoldersOpened: on("folders-opened", "none"),
  onShowFoldersState: on("show-folders-state", "first"),
  folderRenameData: on("folder-rename-data"),
  onModeChanged: on("mode-changed"),
  onQuickActionsClosed: on("quick-actions-closed", "none"),
  quickActionsData: on("quick-actions-data"),
  onQuickActionsChanged: on("quick-actions-changed", "none"),
  onUpdateStatus: on("update-status"),
  onUpdateProgress: on("update-progress"),
  onMultiFileRenameSelected: on("multi-file-rename-selected"),
  onFileRenameSelected: on("file-rename-selected"),
  onCloudAuthProgress: on("cloud-auth-progress", "first"),
  cloudActionsData: on("cloud-actions-data", "all"),
  onCloudActionsClosed: on("cloud-actions-closed", "none"),
  onCloudStatusChanged: on("cloud-status-changed", "first"),
  onUpdateToastState: on("update-toast-state"),
  onEditorData: on(EDITOR_DATA_CHANNEL, "first"),
  onEditorRequestOpen: on("editor-request-open", "first"),
};

// Methods whose arguments are not passed through one to one.
const adapted: Partial<Record<string, (args: unknown[]) => unknown[]>> = {
  hideDropWindowAnimated: ([delay]) => [delay ?? 0],
  openFileActions: ([file, offset, wholeFolder, summary]) => [file, offset, wholeFolder, summary ?? null],
  openOptions: ([offset, showFolders]) => [{ offset, showFolders }],
  uploadFileToCloud: ([provider, file, copyLink]) => [provider, file, copyLink ?? true],
};

export type InvokeMethod = keyof typeof invokes;
export type SendMethod = keyof typeof sends;
export type SyncMethod = keyof typeof syncs;
export type SubscriptionMethod = keyof typeof subscriptions;

type Subscriptions = typeof subscriptions;
// Every subscription gives the function that removes its listener again. Listeners name their
// payload's type, which the channel table cannot know.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Subscribe = (listener: (...args: any[]) => void) => () => void;

export type ElectronAPI = { [M in InvokeMethod]: <T = unknown>(...args: unknown[]) => Promise<T> } & {
  [M in SendMethod]: (...args: unknown[]) => void;
} & { [M in SyncMethod]: <T = unknown>(...args: unknown[]) => T } & {
  [M in SubscriptionMethod]: Subscribe;
} & {
  getPathForFile(file: File): string;
  // Every path of a drop the shell recorded under that id, in its order.
  getDropPaths(dropId: string): Promise<string[]>;
};

export type FacadeKind = "invoke" | "send" | "sync" | "on";

export interface FacadeEntry {
  method: string;
  channel: string;
  kind: FacadeKind;
  subscription?: Subscription;
}

// Every method of the facade that talks to the native side, with its channel and kind.
export const facadeTable: readonly FacadeEntry[] = [
  ...Object.entries(invokes).map(([method, channel]) => ({ method, channel, kind: "invoke" as const })),
  ...Object.entries(sends).map(([method, channel]) => ({ method, channel, kind: "send" as const })),
  ...Object.entries(syncs).map(([method, channel]) => ({ method, channel, kind: "sync" as const })),
  ...Object.entries(subscriptions).map(([method, subscription]) => ({
    method,
    channel: subscription.event,
    kind: "on" as const,
    subscription,
  })),
];

function subscribe(transport: Transport, { event, takes }: Subscription) {
  return (listener: (...args: unknown[]) => void) => {
    const wrapped: Listener = (_placeholder, ...args) => {
      if (takes === "none") listener();
      else if (takes === "first") listener(args[0]);
      else listener(...args);
    };
    transport.on(event, wrapped);
    return () => transport.removeListener(event, wrapped);
  };
}

export function createElectronAPI(transport: Transport, pathFor: (file: File) => string): ElectronAPI {
  const api: Record<string, unknown> = {
    getPathForFile: pathFor,
    getDropPaths: (dropId: string) => dropPaths(transport, dropId),
  };
  for (const entry of facadeTable) {
    const adapt = adapted[entry.method] ?? ((args: unknown[]) => args);
    const { channel } = entry;
    switch (entry.kind) {
      case "invoke":
        api[entry.method] = (...args: unknown[]) => transport.invoke(channel, ...adapt(args));
        break;
      case "send":
        api[entry.method] = (...args: unknown[]) => transport.send(channel, ...adapt(args));
        break;
      case "sync":
        api[entry.method] = (...args: unknown[]) => transport.sendSync(channel, ...adapt(args));
        break;
      case "on":
        api[entry.method] = subscribe(transport, entry.subscription!);
        break;
    }
  }
  return api as ElectronAPI;
}

type UpperCamel<S extends string> = S extends `${infer Head}-${infer Tail}`
  ? `${Capitalize<Head>}${UpperCamel<Tail>}`
  : Capitalize<S>;

type FacadeChannel =
  | (typeof invokes)[InvokeMethod]
  | (typeof sends)[SendMethod]
  | (typeof syncs)[SyncMethod]
  | Subscriptions[SubscriptionMethod]["event"];

// The one channel whose name is cut short gets its member named in full.
type MemberName<C extends string> = C extends typeof STORED_FILES_CHANNEL
  ? "GetAllImagesFromStorage"
  : UpperCamel<C>;

export function channelMemberName(channel: string): string {
  if (channel === STORED_FILES_CHANNEL) return "GetAllImagesFromStorage";
  return channel
    .split("-")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join("");
}

// One member per channel the facade uses.
export const IPCCallsEnums = Object.fromEntries(
  facadeTable.map(({ channel }) => [channelMemberName(channel), channel]),
) as { readonly [C in FacadeChannel as MemberName<C>]: C };
