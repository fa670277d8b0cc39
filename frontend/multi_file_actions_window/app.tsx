// The actions menu of a selection of files.
import { useEffect, useState } from "react";
import { FileMenu, fire, useFileMenuState } from "../shared/menus/menu";
import type { MenuFile } from "../shared/menus/records";
import { type ButtonKey, multiMenu, type RowKey } from "../shared/menus/rows";
import { useApi } from "../shared/client/api_context";

export function MultiFileActionsApp() {
  const [files, setFiles] = useState<MenuFile[]>([]);
  const state = useFileMenuState();
  const api = useApi();

  useEffect(
    () => api.multiFileActionsData((list: unknown) => setFiles(Array.isArray(list) ? (list as MenuFile[]) : [])),
    [api],
  );

  if (files.length === 0) return null;

  const onButton = (key: ButtonKey) => {
    switch (key) {
      case "rename":
        api.multiFileRenameSelected(files);
        return;
      case "properties":
        api.showFilesProperties(files);
        return;
      case "delete":
        fire("deleting", api.deleteSelectedFiles(files));
        return;
    }
  };

  const onRow = (key: RowKey) => {
    switch (key) {
      case "copy":
        fire("copying", api.copySelectedTo(files));
        return;
      case "move":
        fire("moving", api.moveSelectedTo(files));
        return;
      case "zip":
        fire("zipping", api.zipFiles(files));
        return;
      case "createPdf":
        fire("creating a PDF", api.createPdfFromFiles(files));
        return;
      case "showInFolder":
        api.showInFolder(files[0]);
        return;
      case "edit":
      case "pdfTools":
        return;
    }
  };

  return (
    <FileMenu
      layout={multiMenu(files, state.capabilities.fileProperties)}
      state={state}
      redDelete={false}
      onButton={onButton}
      onRow={onRow}
    />
  );
}
