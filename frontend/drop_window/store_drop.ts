// Storing what the user drops or pastes on the page: files (through the native side's import or
// from their bytes), web images by address, links, and clipboard images.
import { isHeavyBatch } from "../shared/client/constants";
import { carriesFileUris, DROP_MARKER_PREFIX } from "../shared/client/drop";
import type { ElectronAPI } from "../shared/client/facade";
import {
  addressAction,
  type DragData,
  dragAddress,
  fileUriCount,
  hostNameOf,
  readPinterestImageUrl,
  storedExtension,
} from "./drop_input";
import { type PageRecord, type StoredFile, toPageRecord } from "./records";

export type StoreApi = Pick<
  ElectronAPI,
  | "importFilesFromPaths"
  | "storeFile"
  | "saveImageFromUrl"
  | "saveLinkToStorage"
  | "getStorageFolderPath"
  | "getPathForFile"
  | "getDropPaths"
  | "showToast"
  | "updateToastProgress"
  | "toastDone"
  | "toastError"
>;

// The most files one drop adds; a larger drop is refused whole, with a message in the toast,
// rather than left to fail part-way with nothing said.
export const MAX_DROP_FILES = 100_000;

export interface DropInput {
  files: File[];
  data: (DataTransfer & DragData) | null;
  // The drop id the page client gave the drop, when it recorded one.
  dropId: string | null;
}

function withPath(value: unknown): value is StoredFile {
  return value != null && typeof (value as StoredFile).path === "string" && (value as StoredFile).path !== "";
}

async function storeAddress(
  api: StoreApi,
  address: string,
  html: string,
  folder: string,
): Promise<PageRecord[]> {
  const action = addressAction(address, html);
  if (action.kind === "none") return [];
  if (action.kind === "image") {
    const saved = await api.saveImageFromUrl(action.address, folder);
    if (withPath(saved)) {
      const { thumbnailPath: _, ...record } = toPageRecord(saved);
      return [{ ...record, folder }];
    }
    if (!/^https?:\/\//i.test(action.address)) return [];
  }
  const link = await api.saveLinkToStorage(action.address, hostNameOf(action.address), folder);
  if (link == null) return [];
  return [{ ...toPageRecord(link as StoredFile), width: 0, height: 0, folder, url: action.address }];
}

// The files of a drop that carries them only as a URI list, in its order (the order in which the
// shell pairs the dropped paths): a marker for each URI when the page can read the list, else
// every path the shell recorded for the drop, asked of the native side.
async function uriFiles(api: StoreApi, input: DropInput): Promise<string[]> {
  const dropId = input.dropId;
  if (input.files.length > 0 || dropId === null || !carriesFileUris(input.data)) return [];
  const list = input.data?.getData("text/uri-list") ?? "";
  if (list.trim() === "") return api.getDropPaths(dropId);
  return Array.from({ length: fileUriCount(list) }, (_, i) => `${DROP_MARKER_PREFIX}${dropId}/${i}`);
}

async function importMarked(api: StoreApi, markers: string[], folder: string): Promise<PageRecord[]> {
  if (markers.length === 0) return [];
  try {
    const imported = await api.importFilesFromPaths(markers, folder);
    return Array.isArray(imported) ? (imported as StoredFile[]).map(toPageRecord) : [];
  } catch (err) {
    console.error("Failed to import dropped files:", err);
    return [];
  }
}

async function storeBytes(api: StoreApi, files: File[], folder: string): Promise<PageRecord[]> {
  if (files.length === 0) return [];
  const total = files.reduce((sum, f) => sum + f.size, 0);
  const toast = isHeavyBatch(files.length, total);
  if (toast) {
    const path = await api.getStorageFolderPath(folder);
    const title = files.length === 1 ? files[0]!.name : `${files.length} files`;
    api.showToast(title, folder, path, "Adding");
  }
  const records: PageRecord[] = [];
  let failed = 0;
  let done = 0;
  for (const file of files) {
    try {
      const buffer = new Uint8Array(await file.arrayBuffer());
      const saved = await api.storeFile({
        buffer,
        filename: file.name,
        extension: storedExtension(file.name),
        folder,
      });
      if (withPath(saved)) records.push(toPageRecord(saved));
      else failed += 1;
    } catch (err) {
      console.error("Failed to store dropped file:", err);
      failed += 1;
    }
    done += file.size;
    if (toast) api.updateToastProgress(total > 0 ? Math.round((done / total) * 100) : 100);
  }
  if (toast) {
    if (failed > 0) api.toastError(`${failed} of ${files.length} files failed`);
    else api.toastDone();
  }
  return records;
}

// Everything is read from the drop before the first wait: the browser empties its data after the
// handler returns.
export function readDrop(event: DragEvent, root: Element = document.documentElement): DropInput {
  const data = event.dataTransfer as (DataTransfer & DragData) | null;
  const recorded = root.getAttribute("data-tovik-drop-id");
  return { files: Array.from(data?.files ?? []), data, dropId: recorded };
}

export async function storeFromDragEvent(
  api: StoreApi,
  input: DropInput,
  folder: string,
  address: string,
): Promise<PageRecord[]> {
  const data = input.data;
  const fullAddress = readPinterestImageUrl(data) || address || dragAddress(data);
  const html = data?.getData("text/html") ?? "";
  const uris = await uriFiles(api, input);
  if (input.files.length === 0 && uris.length === 0) {
    return storeAddress(api, fullAddress, html, folder);
  }
  const count = uris.length + input.files.length;
  if (count > MAX_DROP_FILES) {
    const path = await api.getStorageFolderPath(folder);
    api.showToast(`${count} files`, folder, path, "Adding");
    api.toastError(`${count} files dropped: at most ${MAX_DROP_FILES} can be added at once`);
    return [];
  }
  const named: string[] = [...uris];
  const unnamed: File[] = [];
  for (const file of input.files) {
    const path = api.getPathForFile(file);
    if (path) named.push(path);
    else unnamed.push(file);
  }
  const imported = await importMarked(api, named, folder);
  const stored = await storeBytes(api, unnamed, folder);
  return [...imported, ...stored];
}

export interface ClipboardImage {
  type: string;
  file: File;
}

export function clipboardImages(data: DataTransfer | null): ClipboardImage[] {
  const images: ClipboardImage[] = [];
  for (const item of Array.from(data?.items ?? [])) {
    if (!item.type.startsWith("image/")) continue;
    const file = item.getAsFile();
    if (file) images.push({ type: item.type, file });
  }
  return images;
}

export async function storeFromClipboard(
  api: Pick<StoreApi, "storeFile">,
  images: readonly ClipboardImage[],
  folder: string,
): Promise<PageRecord[]> {
  const records: PageRecord[] = [];
  for (const { type, file } of images) {
    const buffer = new Uint8Array(await file.arrayBuffer());
    const subtype = type.slice(type.indexOf("/") + 1) || "png";
    const saved = await api.storeFile({
      buffer,
      filename: `clipboard.${subtype}`,
      extension: subtype,
      folder,
    });
    if (withPath(saved)) records.push(toPageRecord(saved));
  }
  return records;
}
