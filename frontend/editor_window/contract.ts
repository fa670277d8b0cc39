// What the editor page and the two editors agree on, and the records they exchange with the
// native side.
// A stored file as the native side sends it; `path` is relative to the storage root or already
// a storage URL.
export interface EditorFile {
  name: string;
  path: string;
  folder: string;
  size?: number;
  [key: string]: unknown;
}

export type EditorKind = "image" | "pdf";
export type SaveMode = "copy" | "overwrite";

// The file to edit, as "editor-data" and "editor-request-open" carry it.
export interface EditorPayload {
  file: EditorFile;
  kind: EditorKind;
}

// The answer of a save.
export interface SaveResult {
  file: EditorFile | null;
  error?: string;
  canceled?: boolean;
}

export interface EditorProps {
  file: EditorFile;
  onDirtyChange(dirty: boolean): void;
  onReadyChange(ready: boolean): void;
}

// What the page may ask of a mounted editor: nothing comes back while its file is not loaded.
export interface EditorHandle {
  save(mode: SaveMode): Promise<SaveResult | undefined>;
}
