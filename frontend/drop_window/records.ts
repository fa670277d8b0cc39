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

function recordWithUrls(file: StoredFile, path: string, thumbnailPath: string | undefined): PageRecord {
  const record: PageRecord = {
    name: file.name,
    path,
    size: file.size ?? 0,
    width: file.width ?? 0,
    height: file.height ?? 0,
    folder: file.folder ?? "",
    createdAt: file.createdAt ?? 0,
  };
  if (file.url) record.url = file.url;
  if (thumbnailPath) record.thumbnailPath = thumbnailPath;
  return record;
}

const thumbnailUrl = (file: StoredFile) => (file.thumbnailPath ? toStorageUrl(file.thumbnailPath) : undefined);

export const toPageRecord = (file: StoredFile): PageRecord =>
  recordWithUrls(file, toStorageUrl(file.path ?? ""), thumbnailUrl(file));

// A changed file's record that takes the storage URLs of the record made for the file before it,
// sparing the encoding of paths that did not change.
function remadeRecord(file: StoredFile, before: { file: StoredFile; record: PageRecord }): PageRecord {
  const thumbnail = before.file.thumbnailPath === file.thumbnailPath ? before.record.thumbnailPath : thumbnailUrl(file);
  return recordWithUrls(file, before.record.path, thumbnail);
}

// Newest first; records of equal time keep their order (the sort is stable).
export const newestFirst = (a: PageRecord, b: PageRecord) => b.createdAt - a.createdAt;

const collator = new Intl.Collator();

export function orderFolders(entries: FolderEntry[]): FolderEntry[] {
  if (entries.length === 0) return [{ name: DEFAULT_FILE_FOLDER, files: [] }];
  return [...entries].sort((a, b) => {
    if (a.name === DEFAULT_FILE_FOLDER) return b.name === DEFAULT_FILE_FOLDER ? 0 : -1;
    if (b.name === DEFAULT_FILE_FOLDER) return 1;
    return collator.compare(a.name, b.name);
  });
}

// The folders shown now, which a new list is compared with, and the records made so far.
export interface PreviousList {
  cache: RecordCache;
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

interface CachedRecord {
  file: StoredFile;
  record: PageRecord;
  // The list that last held the file.
  list: number;
}

// The records made for the files of the lists so far, by the stored file's path: a file that
// comes again unchanged keeps its record object. The one map lives from list to list and is only
// patched, since filling a fresh map with every path of a large shelf costs more than the rest of
// a list event.
export class RecordCache {
  private readonly byPath = new Map<string, CachedRecord>();
  private lists = 0;

  // The records of a list, in its order; files that the list no longer holds are forgotten.
  recordsOf(files: readonly StoredFile[]): PageRecord[] {
    const list = ++this.lists;
    let held = 0;
    const records = files.map((file) => {
      const cached = this.byPath.get(file.path);
      if (!cached) {
        const record = toPageRecord(file);
        this.byPath.set(file.path, { file, record, list });
        held += 1;
        return record;
      }
      if (cached.list !== list) held += 1;
      cached.list = list;
      if (!sameFile(cached.file, file)) {
        cached.record = remadeRecord(file, cached);
        cached.file = file;
      }
      return cached.record;
    });
    if (this.byPath.size > held) {
      for (const [path, cached] of this.byPath) if (cached.list !== list) this.byPath.delete(path);
    }
    return records;
  }

  // The record of one file that a patch brings, kept for the lists after.
  recordOf(file: StoredFile): PageRecord {
    const cached = this.byPath.get(file.path);
    if (!cached) {
      const record = toPageRecord(file);
      this.byPath.set(file.path, { file, record, list: this.lists });
      return record;
    }
    if (!sameFile(cached.file, file)) {
      cached.record = remadeRecord(file, cached);
      cached.file = file;
    }
    return cached.record;
  }

  // The record of a stored path, when a list holds it.
  find(path: string): PageRecord | undefined {
    return this.byPath.get(path)?.record;
  }

  forget(path: string): void {
    this.byPath.delete(path);
  }
}

// With `previous`, a file that comes again unchanged keeps its record object and a folder that
// holds the same records keeps its entry, so nothing that shows them is drawn again.
export function processFiles(
  list: readonly StoredFile[],
  previous?: PreviousList,
): { images: PageRecord[]; folders: FolderEntry[] } {
  return groupRecords((previous?.cache ?? new RecordCache()).recordsOf(list), previous?.folders);
}

// The folders of records in the list's order (which this sorts in place).
export function groupRecords(
  records: PageRecord[],
  previous?: readonly FolderEntry[],
): { images: PageRecord[]; folders: FolderEntry[] } {
  const images = records.sort(newestFirst);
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
  return { images, folders: previous ? keepUnchanged(folders, previous) : folders };
}

// Entries that the patch does not touch stay as they were.
export function applyStoredFilesPatch(
  folders: readonly FolderEntry[],
  patch: StoredFilesPatch,
  recordOf: (file: StoredFile) => PageRecord = toPageRecord,
): FolderEntry[] {
  const removed = new Set((patch.removed ?? []).map(toStorageUrl));
  const renamed = new Map(
    (patch.renamed ?? []).map((r) => [toStorageUrl(r.from), recordOf(r.file)] as const),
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
): { images: PageRecord[]; folders: FolderEntry[]; added: PageRecord[] } {
  const added = records.map((r) => ({ ...r, folder, createdAt: now }));
  const has = folders.some((f) => f.name === folder);
  return {
    added,
    images: [...added, ...images],
    folders: has
      ? folders.map((f) => (f.name === folder ? { name: f.name, files: [...added, ...f.files] } : f))
      : [...folders, { name: folder, files: added }],
  };
}

// Whether two lists of files hold the same paths in the same order, to tell whether a list event
// changed what is shown.
export function samePaths(a: readonly PageRecord[] | undefined, b: readonly PageRecord[] | undefined): boolean {
  const left = a ?? [];
  const right = b ?? [];
  return left.length === right.length && left.every((record, i) => record.path === right[i]!.path);
}
