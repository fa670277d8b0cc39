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

// The records of the last list by the stored file's path, with the file each was made from.
export type RecordMemo = ReadonlyMap<string, { file: StoredFile; record: PageRecord }>;

// What a list is compared with: the records made for the last one and the folders shown now.
export interface PreviousList {
  records: RecordMemo;
  folders: readonly FolderEntry[];
}

const sameFile = (a: StoredFile, b: StoredFile) =>
  a.name === b.name &&
  a.size === b.size &&
  a.width === b.width &&
  a.height === b.height &&
  a.folder === b.folder &&
  a.createdAt === b.createdAt &&
  a.url === b.url &&
  a.thumbnailPath === b.thumbnailPath;

const sameFiles = (a: readonly PageRecord[], b: readonly PageRecord[]) =>
  a.length === b.length && a.every((record, i) => record === b[i]);

// Each entry of `next` that holds the same records as the entry of its name in `previous` is
// that entry; a list equal to `previous` entry by entry is `previous` itself.
function keepUnchanged(next: FolderEntry[], previous: readonly FolderEntry[]): FolderEntry[] {
  const byName = new Map(previous.map((entry) => [entry.name, entry]));
  const kept = next.map((entry) => {
    const before = byName.get(entry.name);
    return before && sameFiles(before.files, entry.files) ? before : entry;
  });
  return kept.length === previous.length && kept.every((entry, i) => entry === previous[i])
    ? (previous as FolderEntry[])
    : kept;
}

// With `previous`, a file that comes again unchanged keeps its record object and a folder that
// holds the same records keeps its entry, so nothing that shows them is drawn again.
export function processFiles(
  list: readonly StoredFile[],
  previous?: PreviousList,
): { images: PageRecord[]; folders: FolderEntry[]; records: RecordMemo } {
  const records = new Map<string, { file: StoredFile; record: PageRecord }>();
  const images = list
    .map((file) => {
      const seen = previous?.records.get(file.path);
      const record = seen && sameFile(seen.file, file) ? seen.record : toPageRecord(file);
      records.set(file.path, { file, record });
      return record;
    })
    .sort(newestFirst);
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
  const folders = orderFolders([...byName.values()]);
  return { images, folders: previous ? keepUnchanged(folders, previous.folders) : folders, records };
}

// Entries that the patch does not touch stay as they were.
export function applyStoredFilesPatch(
  folders: readonly FolderEntry[],
  patch: StoredFilesPatch,
): FolderEntry[] {
  const removed = new Set((patch.removed ?? []).map(toStorageUrl));
  const renamed = new Map(
    (patch.renamed ?? []).map((r) => [toStorageUrl(r.from), toPageRecord(r.file)] as const),
  );
  const entries = folders
    .map((entry) => {
      if (!entry.files.some((f) => removed.has(f.path) || renamed.has(f.path))) return entry;
      return {
        name: entry.name,
        files: entry.files.filter((f) => !removed.has(f.path)).map((f) => renamed.get(f.path) ?? f),
      };
    })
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
