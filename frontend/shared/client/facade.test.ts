import { describe, expect, it } from "vitest";
import { channelMemberName, createElectronAPI, facadeTable, IPCCallsEnums } from "./facade";
import { recordingTransport } from "./test_support";

// The facade as the pages know it: every method by kind, and the channels of the methods whose
// name is not the channel's in lower camel case.
const words = (text: string) => text.trim().split(/\s+/);
const expected = {
  invoke: words(`storeFile importFilesFromPaths getStoredFiles copySelectedTo moveSelectedTo
    deleteSelectedFiles zipFiles createPdfFromFiles mergePdfs compressEachPdf mergeAndCompressPdfs
    getAccentColor getSystemAccentColor setAccentColor getHolderColor setHolderColor getTheme setTheme
    getFontSize deleteFile copyFileTo moveFileTo renameFolder getWindowPosition addFromClipboard
    copyToClipboard copyAllTo moveAllTo clearAll getLaunchOnStartup setLaunchOnStartup saveLinkToStorage
    saveImageFromUrl getSaveFilesAfterExtraction setSaveFilesAfterExtraction getStoragePath setStoragePath
    chooseStoragePath getModifierKey setModifierKey getModifierKeyEnabled setModifierKeyEnabled
    getShakeSensitivity setShakeSensitivity getAppBehavior setAppBehavior getGameDetectorEnabled
    setGameDetectorEnabled getGameDetectorBlocklist setGameDetectorBlocklist pickExeForBlocklist
    getQuickActionLeft setQuickActionLeft getQuickActionRight setQuickActionRight clearActiveFolder
    getDistributionChannel getPlatformCapabilities renameFile renameFiles getCloudStatuses connectCloud
    disconnectCloud syncCloud uploadFileToCloud removeFileFromCloud getStorageFolderPath saveEditedImage
    saveEditedPdf applyPdfPageOps`),
  send: words(`hideDropWindow hideDropWindowAnimated dragOutImage dragOutImages cancelDragDeletion
    expandDropWindow collapseDropWindow openFileActions openMultiFileActions openPdfTools
    scheduleClosePdfTools cancelClosePdfTools openOptions closeOptions openGeneralActions
    closeGeneralActions scheduleCloseGeneralActions cancelCloseGeneralActions openPositionActions
    closePositionActions scheduleClosePositionActions cancelClosePositionActions setRenameMode openFolders
    openUrl setCloudActionsLocked showInFolder openFile showFileProperties showFilesProperties
    setActiveFolder setWindowPosition setShowFolders openSettings closeSettings openFolderRename
    closeFolderRename setFolderRenameColorPickerActive openQuickActions closeQuickActions checkForUpdates
    multiFileRenameSelected fileRenameSelected cancelCloudConnect cancelSync openCloudActions
    closeCloudActions scheduleCloseCloudActions cancelCloseCloudActions showToast updateToastProgress toastDone toastError
    toastOpenFolder toastClose toastSetExpanded openEditor confirmEditorOpen setEditorDirty closeEditor
    minimizeEditor toggleMaximizeEditor`),
  sync: ["getActiveFolder"],
  on: words(`refreshStoredFiles onThumbnailsUpdated onStorageChanged onStoredFilesPatched onDragEnd
    fileActionsData multiFileActionsData onMultiFileActionsClose pdfToolsData onPdfToolsClosed
    onHolderColorChanged onAccentColorChanged onOptionsClosed onFileActionsClose onGeneralActionsClosed
    onPositionActionsClosed onFoldersOpened onShowFoldersState folderRenameData onModeChanged
    onQuickActionsClosed quickActionsData onQuickActionsChanged onUpdateStatus onUpdateProgress
    onMultiFileRenameSelected onFileRenameSelected onCloudAuthProgress cloudActionsData onCloudActionsClosed
    onCloudStatusChanged onUpdateToastState onEditorData onEditorRequestOpen`),
};
const renamed: Record<string, string> = {
  storeFile: "save-image-to-storage",
  getStoredFiles: "get-all-images-from-storag",
  saveEditedImage: "editor-save-image",
  saveEditedPdf: "editor-save-pdf",
  applyPdfPageOps: "editor-apply-page-ops",
  setFolderRenameColorPickerActive: "folder-rename-color-picker-active",
  confirmEditorOpen: "editor-confirm-open",
  setEditorDirty: "editor-set-dirty",
  refreshStoredFiles: "refresh-stored-files",
  fileActionsData: "file-actions-data",
  multiFileActionsData: "multi-file-actions-data",
  onMultiFileActionsClose: "multi-file-actions-closed",
  pdfToolsData: "pdf-tools-data",
  onFileActionsClose: "file-actions-closed",
  folderRenameData: "folder-rename-data",
  quickActionsData: "quick-actions-data",
  cloudActionsData: "cloud-actions-data",
};
const takesAll = words(
  "refreshStoredFiles onThumbnailsUpdated onStorageChanged onDragEnd fileActionsData onHolderColorChanged cloudActionsData",
);
const takesNone = words(`onMultiFileActionsClose onPdfToolsClosed onOptionsClosed onFileActionsClose
  onGeneralActionsClosed onPositionActionsClosed onFoldersOpened onQuickActionsClosed onQuickActionsChanged
  onCloudActionsClosed`);

// The naming rule: "get-accent-color" is getAccentColor, the event "drag-end" is onDragEnd.
function ruleChannel(method: string, kind: string): string {
  const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`).replace(/^-/, "");
  return kind === "on" ? kebab(method.replace(/^on/, "")) : kebab(method);
}

function facade() {
  const recorded = recordingTransport((channel) => `answer of ${channel}`);
  const api = createElectronAPI(recorded.transport, (f) => `path of ${f.name}`) as unknown as Record<
    string,
    (...args: unknown[]) => unknown
  >;
  return { api, ...recorded };
}

describe("facade table", () => {
  it("has exactly the methods of each kind", () => {
    for (const kind of ["invoke", "send", "sync", "on"] as const) {
      const methods = facadeTable.filter((e) => e.kind === kind).map((e) => e.method);
      expect(methods.sort(), kind).toEqual([...expected[kind]].sort());
    }
  });

  it("maps each method to its channel by the naming rule or its listed exception", () => {
    for (const { method, channel, kind } of facadeTable) {
      expect(channel, method).toBe(renamed[method] ?? ruleChannel(method, kind));
    }
  });

  it("names one enumeration member per channel in upper camel case", () => {
    const channels = new Set(facadeTable.map((e) => e.channel));
    expect(new Set(Object.values(IPCCallsEnums))).toEqual(channels);
    expect(Object.keys(IPCCallsEnums)).toHaveLength(channels.size);
    expect(IPCCallsEnums.GetAllImagesFromStorage).toBe("get-all-images-from-storag");
    expect(IPCCallsEnums.FolderRenameColorPickerActive).toBe("folder-rename-color-picker-active");
    expect(channelMemberName("multi-file-actions-closed")).toBe("MultiFileActionsClosed");
  });
});

describe("facade calls", () => {
  it("passes arguments through unchanged to the method's channel and kind", async () => {
    const { api, calls } = facade();
    const adapted = ["hideDropWindowAnimated", "openFileActions", "openOptions", "uploadFileToCloud"];
    for (const { method, channel, kind } of facadeTable) {
      if (kind === "on" || adapted.includes(method)) continue;
      calls.length = 0;
      const result = api[method]!("x", 2, { y: true });
      expect(calls, method).toEqual([{ kind, channel, args: ["x", 2, { y: true }] }]);
      if (kind === "invoke") await expect(result).resolves.toBe(`answer of ${channel}`);
      if (kind === "sync") expect(result).toBe(`answer of ${channel}`);
      if (kind === "send") expect(result).toBeUndefined();
    }
  });

  it("adapts the arguments of four methods", () => {
    const cases: [string, unknown[], string, unknown[]][] = [
      ["hideDropWindowAnimated", [], "send", [0]],
      ["hideDropWindowAnimated", [250], "send", [250]],
      ["openFileActions", ["f", { x: 1, y: 2 }, false], "send", ["f", { x: 1, y: 2 }, false, null]],
      [
        "openFileActions",
        ["f", { x: 1, y: 2 }, true, { count: 3 }],
        "send",
        ["f", { x: 1, y: 2 }, true, { count: 3 }],
      ],
      ["openOptions", [{ x: 5, y: 6 }, true], "send", [{ offset: { x: 5, y: 6 }, showFolders: true }]],
      ["uploadFileToCloud", ["drive", "f"], "invoke", ["drive", "f", true]],
      ["uploadFileToCloud", ["drive", "f", false], "invoke", ["drive", "f", false]],
    ];
    for (const [method, args, kind, sent] of cases) {
      const { api, calls } = facade();
      api[method]!(...args);
      expect(calls, `${method}(${JSON.stringify(args)})`).toEqual([
        { kind, channel: facadeTable.find((e) => e.method === method)!.channel, args: sent },
      ]);
    }
  });

  it("hands subscriptions the event's arguments without the placeholder and gives each a remover", () => {
    for (const { method, channel } of facadeTable.filter((e) => e.kind === "on")) {
      const { api, transport } = facade();
      const got: unknown[][] = [];
      const remove = api[method]!((...args: unknown[]) => got.push(args));
      transport.dispatch({ c: channel, a: ["first", "second"] });
      const want = takesAll.includes(method)
        ? ["first", "second"]
        : takesNone.includes(method)
          ? []
          : ["first"];
      expect(got, method).toEqual([want]);
      expect(remove, method).toBeTypeOf("function");
      (remove as () => void)();
      transport.dispatch({ c: channel, a: ["again"] });
      expect(got, method).toHaveLength(1);
    }
  });

  it("gives dropped files' markers through getPathForFile", () => {
    const { api } = facade();
    expect(api.getPathForFile!(new File([], "a.png"))).toBe("path of a.png");
  });

  it("gives a drop's paths through getDropPaths, asked of the native side", async () => {
    const { transport, calls } = recordingTransport((_channel, args) =>
      (args[0] as string[]).map((m) => (m.endsWith("/0") ? "/in/a.txt" : "")),
    );
    const api = createElectronAPI(transport, () => "");
    await expect(api.getDropPaths("3")).resolves.toEqual(["/in/a.txt"]);
    expect(calls.map((c) => [c.channel, (c.args[0] as string[])[0]])).toEqual([
      ["tovik:resolve-dropped-files", "tovik-drop:3/0"],
    ]);
  });
});
