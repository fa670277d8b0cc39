// The actions menu of one stored file or of a whole shelf folder.
import { useEffect, useState } from "react";
import { FileMenu, fire, useFileMenuState } from "../shared/menus/menu";
import type { FolderSummary, MenuFile } from "../shared/menus/records";
import { type ButtonKey, fileMenu, type RowKey } from "../shared/menus/rows";
import { useApi } from "../shared/client/api_context";

interface Target {
  file: MenuFile;
  whole: boolean;
  summary: FolderSummary | null;
}

export function FileActionsApp() {
  const [target, setTarget] = useState<Target | null>(null);
  const state = useFileMenuState();
  const api = useApi();

  useEffect(
    () =>
      api.fileActionsData((file: MenuFile, whole: boolean, summary: FolderSummary | null) =>
        setTarget({ file, whole: whole === true, summary: summary ?? null }),
      ),
    [api],
  );

  if (!target) return null;
  const { file, whole } = target;
  // A whole folder whose record names no folder acts on the one file.
  const folder = whole && file.folder !== "" ? file.folder : null;

  const onButton = (key: ButtonKey) => {
    switch (key) {
      case "rename":
        if (whole) api.multiFileRenameSelected([]);
        else api.fileRenameSelected(file);
        return;
      case "properties":
        if (whole) api.showFilesProperties([]);
        else api.showFileProperties(file);
        return;
      case "delete":
        fire("deleting", api.deleteFile(file, whole));
        return;
    }
  };

  const onRow = (key: RowKey) => {
    switch (key) {
      case "edit":
        api.openEditor(file);
        return;
      case "copy":
        fire("copying", api.copyFileTo(file, whole));
        return;
      case "move":
        fire("moving", api.moveFileTo(file, whole));
        return;
      case "zip":
        fire("zipping", folder ? api.zipFiles([], { folderMode: true, folderName: folder }) : api.zipFiles([file]));
        return;
      case "createPdf":
        fire(
          "creating a PDF",
          folder ? api.createPdfFromFiles([], { folderName: folder }) : api.createPdfFromFiles([file]),
        );
        return;
      case "showInFolder":
        api.showInFolder(file);
        return;
      case "pdfTools":
        return;
    }
  };

  return (
    <FileMenu
      layout={fileMenu(file, whole, target.summary, state.capabilities.fileProperties)}
      state={state}
      redDelete
      onButton={onButton}
      onRow={onRow}
    />
  );
}
