// The PDF editor's state as one reducer: the document shown, the tools, what pdf.js reports (page,
// scale, its editing state), the page changes with their undo snapshots, the signature dialog,
// the notice and whether the edits are saved.
import type { PDFDocumentProxy } from "pdfjs-dist";
import { isDirty, pushSnapshot, type Snapshot } from "./page_ops";
import { initialPdfToolState, type PdfMode, type PdfToolState } from "./tools";

export interface EditingState {
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
}
const NO_EDITING: EditingState = { canUndo: false, canRedo: false, hasSelection: false };

export interface PdfEditorState {
  document: PDFDocumentProxy | null;
  // Counts the documents opened, so the pages panel draws afresh for each.
  opened: number;
  pageCount: number;
  tools: PdfToolState;
  page: number;
  scale: number;
  panelShown: boolean;
  // The first page is on screen.
  viewerDrawn: boolean;
  // A page change or its undo runs.
  busy: boolean;
  notice: { text: string; id: number } | null;
  loadError: string;
  signing: boolean;
  editing: EditingState;
  // pdf.js's annotation storage holds changes.
  modified: boolean;
  // A change pdf.js holds but has not put in its annotation storage yet: it stores a drawing
  // only once the drawing ends (Escape, a press elsewhere, a save) and a text box once it loses
  // the focus, yet the editor is unsaved from the first press or key.
  unstored: boolean;
  // The pages' version shown, the one last saved and the last one given out.
  version: number;
  savedVersion: number;
  versions: number;
  snapshots: readonly Snapshot[];
}

export const initialPdfEditor: PdfEditorState = {
  document: null,
  opened: 0,
  pageCount: 0,
  tools: initialPdfToolState,
  page: 1,
  scale: 1,
  panelShown: true,
  viewerDrawn: false,
  busy: false,
  notice: null,
  loadError: "",
  signing: false,
  editing: NO_EDITING,
  modified: false,
  unstored: false,
  version: 0,
  savedVersion: 0,
  versions: 0,
  snapshots: [],
};

export type PdfEditorEvent =
  | { type: "opened"; document: PDFDocumentProxy }
  | { type: "load-failed"; message: string }
  | { type: "modified"; modified: boolean }
  // A press or key in an editor pdf.js has not stored yet.
  | { type: "touched" }
  | { type: "drawn" }
  | { type: "page-shown"; page: number }
  | { type: "scaled"; scale: number }
  | { type: "editing"; editing: EditingState }
  | { type: "mode"; mode: PdfMode }
  | { type: "tools"; tools: PdfToolState }
  | { type: "panel-toggled" }
  | { type: "signing"; open: boolean }
  | { type: "notice"; text: string }
  | { type: "notice-gone" }
  | { type: "busy"; busy: boolean }
  // The document's bytes before a page change, kept for its undo.
  | { type: "snapshot"; bytes: Uint8Array }
  | { type: "pages-changed" }
  | { type: "pages-undone" }
  | { type: "saved"; version: number };

export function reducePdfEditor(state: PdfEditorState, event: PdfEditorEvent): PdfEditorState {
  switch (event.type) {
    case "opened":
      return {
        ...state,
        document: event.document,
        opened: state.opened + 1,
        pageCount: event.document.numPages,
        modified: false,
        unstored: false,
        tools: { ...state.tools, mode: "none" },
        editing: NO_EDITING,
      };
    case "load-failed":
      return { ...state, loadError: event.message };
    case "modified":
      return state.modified === event.modified ? state : { ...state, modified: event.modified };
    case "touched":
      return state.unstored ? state : { ...state, unstored: true };
    case "drawn":
      return state.viewerDrawn ? state : { ...state, viewerDrawn: true };
    case "page-shown":
      return state.page === event.page ? state : { ...state, page: event.page };
    case "scaled":
      return state.scale === event.scale ? state : { ...state, scale: event.scale };
    case "editing":
      return { ...state, editing: event.editing };
    case "mode":
      return { ...state, tools: { ...state.tools, mode: event.mode } };
    case "tools":
      return { ...state, tools: event.tools };
    case "panel-toggled":
      return { ...state, panelShown: !state.panelShown };
    case "signing":
      return state.signing === event.open ? state : { ...state, signing: event.open };
    case "notice":
      return { ...state, notice: { text: event.text, id: (state.notice?.id ?? 0) + 1 } };
    case "notice-gone":
      return state.notice === null ? state : { ...state, notice: null };
    case "busy":
      return state.busy === event.busy ? state : { ...state, busy: event.busy };
    case "snapshot":
      return { ...state, snapshots: pushSnapshot(state.snapshots, { bytes: event.bytes, version: state.version }) };
    case "pages-changed":
      return { ...state, versions: state.versions + 1, version: state.versions + 1 };
    case "pages-undone": {
      const last = state.snapshots.at(-1);
      return last ? { ...state, snapshots: state.snapshots.slice(0, -1), version: last.version } : state;
    }
    case "saved":
      return { ...state, unstored: false, savedVersion: event.version };
  }
}

export const isPdfDirty = (state: PdfEditorState) => isDirty(state.modified || state.unstored, state.version, state.savedVersion);

// The tools and page changes take input: a document is shown and nothing runs.
export const isUsable = (state: PdfEditorState) => state.document !== null && !state.busy && !state.loadError;
