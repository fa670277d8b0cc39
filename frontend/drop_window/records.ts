// The stored files as the drop page keeps them: page records grouped into folders, the list
// events' patch and the rule that picks the folder shown.
import { DEFAULT_FILE_FOLDER } from "../shared/client/constants";
import { toStorageUrl } from "../shared/client/storage_url";

// A stored file as the native side sends it.
export interface StoredFile {
  name: string;
  path: string;
  size?: number;
  width?: number;
  height?: number;
  folder?: string;
  createdAt?: number;
  url?: string;
  thumbnailPath?: string;
}

// A stored file as the page keeps it: `path` and `thumbnailPath` are storage URLs.
export interface PageRecord {
  name: string;
  path: string;
  size: number;
  width: number;
  height: number;
  folder: string;
  createdAt: number;
  url?: string;
  thumbnailPath?: string;
}

export interface FolderEntry {
  name: string;
  files: PageRecord[];
}

export interface StoredFilesPatch {
  removed: string[];
  renamed: { from: string; file: StoredFile }[];
}

export function toPageRecord(file: StoredFile): PageRecord {
  const record: PageRecord = {
    name: file.name,
    path: toStorageUrl(file.path ?? ""),
    size: file.size ?? 0,
    width: file.width ?? 0,
    height: file.height ?? 0,
    folder: file.folder ?? "",
    createdAt: file.createdAt ?? 0,
  };
  if (file.url) record.url = file.url;
  if (file.thumbnailPath) record.thumbnailPath = toStorageUrl(file.thumbnailPath);
  return record;
}

// Newest first; records of equal time keep their order (the sort is stable).
const newestFirst = (a: PageRecord, b: PageRecord) => b.createdAt - a.createdAt;

const collator = new Intl.Collator();

function orderFolders(entries: FolderEntry[]): FolderEntry[] {
  if (entries.length === 0) return [{ name: DEFAULT_FILE_FOLDER, files: [] }];
  return [...entries].sort((a, b) => {
    if (a.name === DEFAULT_FILE_FOLDER) return b.name === DEFAULT_FILE_FOLDER ? 0 : -1;
    if (b.name === DEFAULT_FILE_FOLDER) return 1;
    return collator.compare(a.name, b.name);
  });
}

export function processFiles(list: readonly StoredFile[]): {
  images: PageRecord[];
  folders: FolderEntry[];
} {
  const images = list.map(toPageRecord).sort(newestFirst);
  const byName = new Map<string, FolderEntry>();
  for (const record of images) {
    if (record.folder === "") continue;
    let entry = byName.get(record.folder);
    if (!entry) {
      entry = { name: record.folder, files: [] };
      byName.set(record.folder, entry);
    }
    entry.files.push(record);
  }
  return { images, folders: orderFolders([...byName.values()]) };
}

export function applyStoredFilesPatch(
  folders: readonly FolderEntry[],
  patch: StoredFilesPatch,
): FolderEntry[] {
  const removed = new Set((patch.removed ?? []).map(toStorageUrl));
  const renamed = new Map(
    (patch.renamed ?? []).map((r) => [toStorageUrl(r.from), toPageRecord(r.file)] as const),
  );
  const entries = folders
    .map((entry) => ({
      name: entry.name,
      files: entry.files
        .filter((f) => !removed.has(f.path))
        .map((f) => renamed.get(f.path) ?? f),
    }))
    .filter((entry) => entry.files.length > 0);
  return entries.length > 0 ? entries : [{ name: DEFAULT_FILE_FOLDER, files: [] }];
}

export type ActiveFolderChoice =
  | { kind: "keep"; entry: FolderEntry }
  | { kind: "settings"; entry: FolderEntry }
  | { kind: "first"; entry: FolderEntry };

// Which entry of a new, non-empty folder list becomes active: the current one by name, else the
// settings' folder (read only when needed), else the first, which the page then stores.
export function chooseActiveFolder(
  folders: readonly FolderEntry[],
  current: string | null,
  settingsFolder: () => string,
): ActiveFolderChoice | null {
  const first = folders[0];
  if (!first) return null;
  const byName = (name: string) => folders.find((f) => f.name === name);
  const kept = current !== null ? byName(current) : undefined;
  if (kept) return { kind: "keep", entry: kept };
  const named = byName(settingsFolder());
  if (named) return { kind: "settings", entry: named };
  return { kind: "first", entry: first };
}

// Records stored by the page shown before the native side lists them. `now` is in the records'
// unit (seconds).
export function addOptimistic(
  images: readonly PageRecord[],
  folders: readonly FolderEntry[],
  records: readonly PageRecord[],
  folder: string,
  now: number,
): { images: PageRecord[]; folders: FolderEntry[] } {
  const added = records.map((r) => ({ ...r, folder, createdAt: now }));
  const has = folders.some((f) => f.name === folder);
  return {
    images: [...added, ...images],
    folders: has
      ? folders.map((f) => (f.name === folder ? { name: f.name, files: [...added, ...f.files] } : f))
      : [...folders, { name: folder, files: added }],
  };
}

// The paths of a folder's files, to tell whether a list event changed what is shown.
export function pathsKey(files: readonly PageRecord[] | undefined): string {
  return (files ?? []).map((f) => f.path).join("\n");
}
