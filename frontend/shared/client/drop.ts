// Files dropped on the page: the native side learns their real paths from the shell's drop event,
// keyed by the drop id that the tracker sets on the root element; the page refers to each file
// by a marker that the native side resolves to its path.
import type { Transport } from "./transport";

export const DROP_MARKER_PREFIX = "tovik-drop:";
export const IMPORT_FILES_CHANNEL = "import-files-from-paths";
export const RESOLVE_DROPPED_CHANNEL = "tovik:resolve-dropped-files";
export const STORE_FILE_CHANNEL = "save-image-to-storage";

const markerPattern = /^tovik-drop:(\d+)\/(\d+)$/;

export type DropPost = (notice: string, files: File[]) => void;

export function isDropMarker(value: unknown): value is string {
  return typeof value === "string" && value.startsWith(DROP_MARKER_PREFIX);
}

function shellPost(win: Window | null): DropPost {
  const shell = win?.__tovikShell;
  if (!shell || typeof shell.postDrop !== "function") return () => {};
  return (notice) => shell.postDrop(notice);
}

// WebKitGTK hands a page files dropped from other programs as a URI list without File objects;
// the shell still knows their paths, so such a drop counts too. It keeps a list of file: URIs
// alone unreadable (empty) and shows any other list, so a link dragged from a browser reads as
// its address and is no drop of files.
export function carriesFileUris(data: DataTransfer | null | undefined): boolean {
  if (!data || !Array.from(data.types ?? []).includes("text/uri-list")) return false;
  const lines = data
    .getData("text/uri-list")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#"));
  return lines.length === 0 || lines.some((line) => /^file:/i.test(line));
}

export class DropTracker {
  private last: { id: number; files: File[] } | null = null;
  private seq = 0;

  install(doc: Document, post: DropPost = shellPost(doc.defaultView)): void {
    const root = doc.documentElement;
    root.setAttribute("data-file-drop-target", "");
    doc.addEventListener(
      "drop",
      (event) => {
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (files.length === 0 && !carriesFileUris(event.dataTransfer)) return;
        const id = this.record(files);
        root.setAttribute("data-tovik-drop-id", String(id));
        try {
          post(`file:drop:${Math.round(event.clientX)}:${Math.round(event.clientY)}`, files);
        } catch {
          // The shell pairs the drop without the notice's position.
        }
      },
      true,
    );
  }

  record(files: File[]): number {
    this.seq += 1;
    this.last = { id: this.seq, files };
    return this.seq;
  }

  indexOf(file: File): number {
    if (!this.last) return -1;
    const files = this.last.files;
    const same = files.indexOf(file);
    if (same >= 0) return same;
    return files.findIndex(
      (f) => f.name === file.name && f.size === file.size && f.lastModified === file.lastModified,
    );
  }

  // Bound, so the facade can hand it out as a plain function.
  pathFor = (file: File): string => {
    const index = this.indexOf(file);
    return index < 0 || !this.last ? "" : `${DROP_MARKER_PREFIX}${this.last.id}/${index}`;
  };

  fileFor(marker: string): File | undefined {
    const match = markerPattern.exec(marker);
    if (!match || !this.last || match[1] !== String(this.last.id)) return undefined;
    return this.last.files[Number(match[2])];
  }
}

// Without this, a drop that no page handler takes would navigate the view to the dropped file or
// link. Runs last (bubbling, on the window), so page handlers and the tracker see the drop first.
// WebKitGTK answers the first motion over the page from "dragenter": left alone, a drop made
// right after entering the window is refused.
export function preventDropNavigation(win: Window): void {
  const cancel = (event: Event) => event.preventDefault();
  win.addEventListener("dragenter", cancel);
  win.addEventListener("dragover", cancel);
  win.addEventListener("drop", cancel);
}

// How many positions of a drop one question names, when the page can't count the drop.
export const DROP_PATHS_ROUND = 1024;

// Every path the shell recorded for a drop, asked for in rounds of positions until one past its
// end: the drop may hold more files than one question names.
export async function dropPaths(transport: Transport, dropId: string): Promise<string[]> {
  const paths: string[] = [];
  for (;;) {
    const first = paths.length;
    const markers = Array.from({ length: DROP_PATHS_ROUND }, (_, i) => `${DROP_MARKER_PREFIX}${dropId}/${first + i}`);
    const answer = await transport.invoke(RESOLVE_DROPPED_CHANNEL, markers);
    const got = Array.isArray(answer) ? answer.slice(0, DROP_PATHS_ROUND) : [];
    for (const path of got) {
      if (typeof path !== "string" || path === "") return paths;
      paths.push(path);
    }
    if (got.length < DROP_PATHS_ROUND) return paths;
  }
}

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "bin" : name.slice(dot + 1);
}

// A transport whose "import-files-from-paths" turns drop markers into paths; files whose markers
// stay unresolved are stored from their bytes.
export function withDropImport(transport: Transport, tracker: DropTracker): Transport {
  const importDropped = async (paths: unknown[], rest: unknown[]): Promise<unknown> => {
    const markers = paths.filter(isDropMarker);
    if (markers.length === 0) return transport.invoke(IMPORT_FILES_CHANNEL, paths, ...rest);
    const answer = await transport.invoke(RESOLVE_DROPPED_CHANNEL, markers);
    const resolved = markers.map((_, i) => {
      const path = Array.isArray(answer) ? answer[i] : undefined;
      return typeof path === "string" ? path : "";
    });
    const toImport = [
      ...paths.filter((p) => typeof p === "string" && !isDropMarker(p)),
      ...resolved.filter((p) => p !== ""),
    ];
    const imported =
      toImport.length > 0 ? await transport.invoke(IMPORT_FILES_CHANNEL, toImport, ...rest) : [];
    const result: unknown[] = Array.isArray(imported) ? [...imported] : [];
    const folder = rest[0];
    for (const [i, marker] of markers.entries()) {
      if (resolved[i] !== "") continue;
      const file = tracker.fileFor(marker);
      if (!file) continue;
      try {
        const buffer = new Uint8Array(await file.arrayBuffer());
        const stored = await transport.invoke(STORE_FILE_CHANNEL, {
          buffer,
          filename: file.name,
          extension: extensionOf(file.name),
          folder,
        });
        if (stored != null) result.push(stored);
      } catch (err) {
        console.error(`storing dropped ${file.name} failed`, err);
      }
    }
    return result;
  };

  return {
    ...transport,
    invoke(channel, ...args) {
      const [paths, ...rest] = args;
      if (channel !== IMPORT_FILES_CHANNEL || !Array.isArray(paths)) {
        return transport.invoke(channel, ...args);
      }
      return importDropped(paths, rest);
    },
  };
}
