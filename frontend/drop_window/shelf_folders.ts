// The folders the drop page shows and its active folder, kept against the native side's list
// events. Event handlers read the state held here, never that of the render that registered them;
// the page renders the snapshot.
import { chooseActiveFolder, type FolderEntry, type PageRecord, samePaths, type StoredFile, type StoredFilesPatch } from "./records";
import { ShelfList } from "./shelf_list";

// What of the native side the folders need.
export interface FoldersSide {
  getStoredFiles(): Promise<unknown>;
  // The settings' active folder, asked only when the shown one is gone.
  getActiveFolder(): unknown;
  setActiveFolder(name: string): void;
}

export interface FoldersShown {
  folders: readonly FolderEntry[];
  // The folder shown, or null before the first list arrived.
  active: FolderEntry | null;
}

// Requests made before the page mounted, taken for its first load: the list, and the settings'
// active folder, asked beside it so that the first tiles wait for no synchronous request.
export interface FirstLoad {
  list: Promise<unknown>;
  activeFolder?: Promise<unknown>;
  // Their answers, when they came before the page mounted: its first render shows the files.
  answered?: FirstAnswers;
}

export class ShelfFolders {
  private shown: FoldersShown = { folders: [], active: null };
  // The native side's list and the records made for it: a list event keeps those of the files it
  // did not change.
  private readonly list = new ShelfList();
  private readonly listeners = new Set<() => void>();
  // A whole list asked for after a patch that did not follow; one at a time.
  private catchingUp = false;
  // Whether a list request's answer was taken.
  private started = false;

  // `now` is the current time in the records' unit (Unix seconds).
  constructor(
    private readonly side: FoldersSide,
    private readonly now: () => number,
    private first?: FirstLoad,
  ) {
    if (first?.answered) {
      this.take(first.answered);
      this.first = undefined;
    }
  }

  get snapshot(): FoldersShown {
    return this.shown;
  }

  get activeName(): string {
    return this.shown.active?.name ?? "";
  }

  // Whether the list held takes every change since it came from the native side.
  get inStep(): boolean {
    return this.list.inStep;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The page's first load, unless the folders were made with its answers.
  start(): void {
    if (!this.started) this.reload();
  }

  // Loads the whole list of stored files.
  reload(): void {
    const answers: Promise<FirstAnswers> = this.first
      ? firstAnswers(this.first)
      : this.side.getStoredFiles().then((list) => ({ list }));
    this.first = undefined;
    answers.then(
      (answered) => {
        this.catchingUp = false;
        this.take(answered);
      },
      (err: unknown) => {
        this.catchingUp = false;
        console.error("loading the stored files failed", err);
      },
    );
  }

  // A list event (a whole list or a patch, with its number). Says whether the active folder's
  // files changed; a patch that does not follow the list held changes nothing and asks for the
  // whole list.
  listEvent(list: unknown, number: unknown): boolean {
    const next = this.list.event(list, number, this.shown.folders);
    if (!next) {
      if (!this.catchingUp) {
        this.catchingUp = true;
        this.reload();
      }
      return false;
    }
    const before = this.shown.active;
    const after = next.find((f) => f.name === before?.name);
    this.apply(next);
    // A kept entry holds the same records, so the same paths.
    return after !== before && !samePaths(before?.files, after?.files);
  }

  patched(patch: StoredFilesPatch): void {
    this.apply(this.list.patched(patch, this.shown.folders));
  }

  // Makes the named folder active and tells the native side; `records` stand for a folder the
  // list does not hold yet.
  choose(name: string, records: readonly PageRecord[] = []): void {
    const entry = this.shown.folders.find((f) => f.name === name) ?? { name, files: [...records] };
    this.set({ ...this.shown, active: entry });
    this.side.setActiveFolder(name);
  }

  // Shows records just stored in `folder` until the next list replaces them.
  addStored(records: readonly PageRecord[], folder: string): void {
    if (records.length === 0) return;
    const folders = this.list.addOptimistic(this.shown.folders, records, folder, this.now());
    const entry = folders.find((f) => f.name === folder);
    const active = entry && this.shown.active?.name === folder ? entry : this.shown.active;
    this.set({ folders, active });
  }

  private take({ list, activeFolder }: FirstAnswers): void {
    this.started = true;
    this.apply(this.list.whole(Array.isArray(list) ? (list as StoredFile[]) : [], null, this.shown.folders), activeFolder);
  }

  // `activeFolder` is the settings' active folder when it is known already.
  private apply(folders: FolderEntry[], activeFolder?: string): void {
    const choice = chooseActiveFolder(folders, this.shown.active?.name ?? null, () => activeFolder ?? this.settingsFolder());
    this.set({ folders, active: choice ? choice.entry : this.shown.active });
    if (choice?.kind === "first") this.side.setActiveFolder(choice.entry.name);
  }

  private settingsFolder(): string {
    try {
      return String(this.side.getActiveFolder() ?? "");
    } catch (err) {
      console.error("reading the active folder failed", err);
      return "";
    }
  }

  private set(next: FoldersShown): void {
    this.shown = next;
    for (const listener of this.listeners) listener();
  }
}

// The early list once the early active folder is known too; a failed or odd folder answer leaves
// the choice to the synchronous request.
export interface FirstAnswers {
  list: unknown;
  activeFolder?: string;
}

export async function firstAnswers(first: FirstLoad): Promise<FirstAnswers> {
  const [list, folder] = await Promise.all([first.list, first.activeFolder?.catch(() => undefined)]);
  return typeof folder === "string" ? { list, activeFolder: folder } : { list };
}
