// Which rows the file menus show, with their texts, decided from the records alone.
import {
  canEditFile,
  canShowCreatePdf,
  canShowPdfTools,
  canShowZip,
  countOf,
  formatBytes,
  formatNameShorter,
  sizeAndDimensions,
} from "../ui/file_kinds";
import type { FolderSummary, MenuFile } from "./records";

export type RowKey = "edit" | "copy" | "move" | "zip" | "createPdf" | "pdfTools" | "showInFolder";
export type ButtonKey = "rename" | "properties" | "delete";

export interface MenuLayout {
  title: string;
  subtitle: string;
  buttons: { key: ButtonKey; label: string }[];
  rows: { key: RowKey; label: string }[];
}

// The one-file menu, or the whole-folder menu when `whole` is set.
export function fileMenu(
  file: MenuFile,
  whole: boolean,
  summary: FolderSummary | null,
  fileProperties: boolean,
): MenuLayout {
  const names = [file.name];
  const header =
    whole && summary
      ? { title: countOf(summary.count, "file"), subtitle: formatBytes(summary.totalSize) }
      : { title: formatNameShorter(file.name), subtitle: sizeAndDimensions(file.size, file.width, file.height) };
  const shows: Record<RowKey, boolean> = {
    edit: !whole && canEditFile(file.name),
    copy: true,
    move: true,
    zip: whole ? summary?.hasZip === true : canShowZip(names),
    createPdf: whole ? summary?.hasCreatePdf === true : canShowCreatePdf(names),
    pdfTools: whole ? summary?.hasPdfTools === true : canShowPdfTools(names),
    showInFolder: true,
  };
  const labels: Record<RowKey, string> = {
    edit: "Edit",
    copy: whole ? "Copy All to ..." : "Copy to ...",
    move: whole ? "Move All to ..." : "Move to ...",
    zip: whole ? "Zip folder" : "Zip",
    createPdf: "Create PDF",
    pdfTools: "PDF tools",
    showInFolder: "Show in Folder",
  };
  return {
    ...header,
    buttons: buttons(fileProperties, whole ? "Rename All" : "Rename", whole ? "Delete All" : "Delete"),
    rows: rowsOf(shows, labels),
  };
}

// The menu for a selection of files.
export function multiMenu(files: readonly MenuFile[], fileProperties: boolean): MenuLayout {
  const names = files.map((f) => f.name);
  const shows: Record<RowKey, boolean> = {
    edit: false,
    copy: true,
    move: true,
    zip: canShowZip(names),
    createPdf: canShowCreatePdf(names),
    pdfTools: canShowPdfTools(names),
    showInFolder: true,
  };
  const labels: Record<RowKey, string> = {
    edit: "Edit",
    copy: "Copy selected to ...",
    move: "Move selected to ...",
    zip: "Zip selected",
    createPdf: "Create PDF",
    pdfTools: "PDF tools",
    showInFolder: "Show in Folder",
  };
  return {
    title: `${files.length} files selected`,
    subtitle: formatBytes(files.reduce((sum, f) => sum + (Number(f.size) || 0), 0)),
    buttons: buttons(fileProperties, "Rename selected", "Delete selected"),
    rows: rowsOf(shows, labels),
  };
}

const rowOrder: readonly RowKey[] = ["edit", "copy", "move", "zip", "createPdf", "pdfTools", "showInFolder"];

function rowsOf(shows: Record<RowKey, boolean>, labels: Record<RowKey, string>) {
  return rowOrder.filter((key) => shows[key]).map((key) => ({ key, label: labels[key] }));
}

function buttons(fileProperties: boolean, rename: string, remove: string) {
  const all: { key: ButtonKey; label: string }[] = [
    { key: "rename", label: rename },
    { key: "properties", label: "Properties" },
    { key: "delete", label: remove },
  ];
  return all.filter((b) => b.key !== "properties" || fileProperties);
}
