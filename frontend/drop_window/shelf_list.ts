// The stored files as the native side last listed them to the page, in its order, and the
// folders made of them. A list event brings the whole list or, numbered right after the event
// before, a patch: the paths no longer listed and each new or changed file at its place in the
// new list. A patch costs what it changes; one that does not follow the list held is refused,
// and the page asks for the whole list.
import {
  addOptimistic,
  applyStoredFilesPatch,
  type FolderEntry,
  groupRecords,
  orderFolders,
  type PageRecord,
  RecordCache,
  type StoredFile,
  type StoredFilesPatch,
} from "./records";

export interface ListChange {
  at: number;
  file: StoredFile;
}

export interface ListPatch {
  removed: string[];
  changed: ListChange[];
}

const isPatch = (value: unknown): value is ListPatch =>
  typeof value === "object" &&
  value !== null &&
  Array.isArray((value as ListPatch).removed) &&
  Array.isArray((value as ListPatch).changed);

// The first index in [from, to) whose file passes `test`, which fails and then passes.
function firstPassing(files: readonly PageRecord[], from: number, to: number, test: (f: PageRecord) => boolean) {
  let lo = from;
  let hi = to;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (test(files[mid]!)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Puts a record among files ordered newest first, records of one time in the list's order.
function insertInOrder(files: PageRecord[], record: PageRecord, order: readonly PageRecord[]) {
  const time = record.createdAt;
  let at = firstPassing(files, 0, files.length, (f) => f.createdAt <= time);
  const sameTimeEnd = firstPassing(files, at, files.length, (f) => f.createdAt < time);
  if (at < sameTimeEnd) {
    const place = order.indexOf(record);
    at = firstPassing(files, at, sameTimeEnd, (f) => order.indexOf(f) > place);
  }
  files.splice(at, 0, record);
}

function removeFrom(list: PageRecord[], record: PageRecord): boolean {
  const at = list.indexOf(record);
  if (at < 0) return false;
  list.splice(at, 1);
  return true;
}

// The folders of `shown` being edited: each entry's files copied at its first change.
class FolderEdit {
  private readonly edited = new Map<string, PageRecord[]>();
  private readonly byName: Map<string, FolderEntry>;

  constructor(private readonly shown: readonly FolderEntry[]) {
    this.byName = new Map(shown.map((entry) => [entry.name, entry]));
  }

  private filesOf(name: string): PageRecord[] {
    let files = this.edited.get(name);
    if (!files) {
      files = [...(this.byName.get(name)?.files ?? [])];
      this.edited.set(name, files);
    }
    return files;
  }

  // Takes a record out of the entry of its folder, or of the one a rename left it in.
  remove(record: PageRecord): void {
    if (record.folder === "") return;
    if (this.byName.has(record.folder) && removeFrom(this.filesOf(record.folder), record)) return;
    const holder = this.shown.find((entry) => (this.edited.get(entry.name) ?? entry.files).includes(record));
    if (holder) removeFrom(this.filesOf(holder.name), record);
  }

  insert(record: PageRecord, order: readonly PageRecord[]): void {
    if (record.folder !== "") insertInOrder(this.filesOf(record.folder), record, order);
  }

  // Untouched entries stay as they were; entries left without files go.
  result(): FolderEntry[] {
    if (this.edited.size === 0) return this.shown as FolderEntry[];
    const entries = this.shown.map((entry) => {
      const files = this.edited.get(entry.name);
      return files ? { name: entry.name, files } : entry;
    });
    for (const [name, files] of this.edited) if (!this.byName.has(name)) entries.push({ name, files });
    return orderFolders(entries.filter((entry) => entry.files.length > 0));
  }
}

export class ShelfList {
  private readonly cache = new RecordCache();
  // The records in the native side's order.
  private order: PageRecord[] = [];
  // The number of the list event the list came with; null for the list request's answer, after
  // which only a whole list is taken.
  private number: number | null = null;
  // Records the page shows before the native side lists them, until the next list.
  private readonly optimistic = new Set<PageRecord>();

  // Whether the list held is the native side's, with every change since.
  get inStep(): boolean {
    return this.number !== null;
  }

  // The folders after a list event (the list or patch and the event's number), or null for a
  // patch that does not follow the list held.
  event(list: unknown, number: unknown, shown: readonly FolderEntry[]): FolderEntry[] | null {
    const numbered = typeof number === "number" ? number : null;
    if (!isPatch(list)) return this.whole(Array.isArray(list) ? (list as StoredFile[]) : [], numbered, shown);
    const follows = this.number !== null && numbered === this.number + 1;
    const folders = follows ? this.patch(list, shown) : null;
    this.number = folders ? numbered : null;
    return folders;
  }

  // The folders of a whole list; `number` is null for the list request's answer.
  whole(list: readonly StoredFile[], number: number | null, shown: readonly FolderEntry[]): FolderEntry[] {
    this.number = number;
    this.optimistic.clear();
    this.order = this.cache.recordsOf(list);
    return groupRecords([...this.order], shown).folders;
  }

  // "stored-files-patched": removed files leave the list, a renamed file takes its old place, as
  // in the native side's list.
  patched(patch: StoredFilesPatch, shown: readonly FolderEntry[]): FolderEntry[] {
    for (const path of patch.removed ?? []) {
      const record = this.cache.find(path);
      this.cache.forget(path);
      if (record) removeFrom(this.order, record);
    }
    const renamed = new Map<StoredFile, PageRecord>();
    for (const { from, file } of patch.renamed ?? []) {
      const old = this.cache.find(from);
      this.cache.forget(from);
      const record = this.cache.recordOf(file);
      renamed.set(file, record);
      const at = old ? this.order.indexOf(old) : -1;
      if (at >= 0) this.order[at] = record;
    }
    return applyStoredFilesPatch(shown, patch, (file) => renamed.get(file)!);
  }

  // Shows records just stored in `folder`; the next list replaces them.
  addOptimistic(shown: readonly FolderEntry[], records: readonly PageRecord[], folder: string, now: number): FolderEntry[] {
    const { folders, added } = addOptimistic([], shown, records, folder, now);
    for (const record of added) this.optimistic.add(record);
    return folders;
  }

  private patch(patch: ListPatch, shown: readonly FolderEntry[]): FolderEntry[] | null {
    const edit = new FolderEdit(shown);
    for (const record of this.optimistic) edit.remove(record);
    this.optimistic.clear();
    // Every record the patch names leaves its place; the changed ones then take their new places.
    const leaving: PageRecord[] = [];
    for (const path of patch.removed) {
      const record = this.cache.find(path);
      this.cache.forget(path);
      if (record) leaving.push(record);
    }
    for (const { file } of patch.changed) {
      const record = this.cache.find(file.path);
      if (record) leaving.push(record);
    }
    if (leaving.length > 16) {
      const gone = new Set(leaving);
      this.order = this.order.filter((record) => !gone.has(record));
    } else {
      for (const record of leaving) removeFrom(this.order, record);
    }
    for (const record of leaving) edit.remove(record);
    let last = -1;
    for (const { at, file } of patch.changed) {
      if (!(at > last && at <= this.order.length)) return null;
      last = at;
      const record = this.cache.recordOf(file);
      this.order.splice(at, 0, record);
      edit.insert(record, this.order);
    }
    return edit.result();
  }
}
