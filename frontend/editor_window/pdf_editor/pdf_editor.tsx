// The PDF editor: the document in pdf.js's viewer with its annotation editors, page changes made
// by the native side with up to ten earlier states kept for undo, signatures placed as images,
// and the saved bytes handed to the native side.
import { type Ref, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from "pdfjs-dist";
import type { EventBus, PDFLinkService, PDFViewer } from "pdfjs-dist/web/pdf_viewer.mjs";
import "pdfjs-dist/web/pdf_viewer.css";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { SignatureDialog } from "../signature/signature_dialog";
import { Spinner } from "../spinner";
import { isTypingTarget } from "../utilities";
import { waitForEvent } from "./event_wait";
import { keyAction } from "./keys";
import { isDirty, type PageOp, pageAfterOp, pageCountAfterOp, pushSnapshot, type Snapshot } from "./page_ops";
import { PagesPanel } from "./pages_panel";
import { documentOptions, loadPdfjs, type Pdfjs, type PdfOpening } from "./pdfjs";
import { Toolbar } from "./toolbar";
import { changeSetting, type EditorParamName, initialPdfToolState, modeEntry, type PdfMode, paramsForMode, type PdfToolState } from "./tools";
import "./pdf_editor.css";

const NOTICE_MS = 4000;
const STAMP_WAIT_MS = 3000;
const PAGES_FAILED = "This PDF's pages can't be changed";

interface PageOpsAnswer {
  bytes: Uint8Array | null;
  error?: string;
}

interface EditingState {
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
}
const NO_EDITING: EditingState = { canUndo: false, canRedo: false, hasSelection: false };

// The getter gives the mode's number, though the typings say an options object.
const editorMode = (viewer: PDFViewer) => viewer.annotationEditorMode as unknown as number;

// What the handlers read between renders.
interface Live {
  pdfjs: Pdfjs | null;
  viewer: PDFViewer | null;
  eventBus: EventBus | null;
  linkService: PDFLinkService | null;
  // pdf.js's annotation editing, once the viewer has made it for a document.
  editing: { endCurrentEditing(): void } | null;
  document: PDFDocumentProxy | null;
  task: PDFDocumentLoadingTask | null;
  // The page to show once the viewer has laid out the next document's pages.
  pendingPage: number;
  scaleValue: string;
  busy: boolean;
  version: number;
  versionCounter: number;
  signatures: number;
}

// `opening` is the file already on its way into pdf.js.
export default function PdfEditor({ file, opening, onDirtyChange, onReadyChange, ref }: EditorProps & { opening: PdfOpening; ref: Ref<EditorHandle> }) {
  const api = window.electronAPI;
  const container = useRef<HTMLDivElement>(null);
  // The loading effect runs once per file and tells the page through the latest callback.
  const readyChange = useRef(onReadyChange);
  useEffect(() => {
    readyChange.current = onReadyChange;
  });
  const live = useRef<Live>({
    pdfjs: null,
    viewer: null,
    eventBus: null,
    linkService: null,
    editing: null,
    document: null,
    task: null,
    pendingPage: 1,
    scaleValue: "page-width",
    busy: false,
    version: 0,
    versionCounter: 0,
    signatures: 0,
  });
  const [document, setDocument] = useState<PDFDocumentProxy | null>(null);
  // Counts the documents opened, so the pages panel draws afresh for each.
  const [opened, setOpened] = useState(0);
  const [tools, setTools] = useState<PdfToolState>(initialPdfToolState);
  const [page, setPage] = useState(1);
  const [pageCount, setPageCount] = useState(0);
  const [scale, setScale] = useState(1);
  const [panelShown, setPanelShown] = useState(true);
  const [viewerDrawn, setViewerDrawn] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<{ text: string; id: number } | null>(null);
  const [loadError, setLoadError] = useState("");
  const [signing, setSigning] = useState(false);
  const [editing, setEditing] = useState<EditingState>(NO_EDITING);
  const [modified, setModified] = useState(false);
  // A change pdf.js holds but has not put in its annotation storage yet: it stores a drawing
  // only once the drawing ends (Escape, a press elsewhere, a save) and a text box once it loses
  // the focus, yet the editor is unsaved from the first press or key.
  const [unstored, setUnstored] = useState(false);
  const [version, setVersion] = useState(0);
  const [savedVersion, setSavedVersion] = useState(0);
  const [snapshots, setSnapshots] = useState<Snapshot[]>([]);

  const showNotice = (text: string) => setNotice((last) => ({ text, id: (last?.id ?? 0) + 1 }));
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  useEffect(() => onDirtyChange(isDirty(modified || unstored, version, savedVersion)), [modified, unstored, version, savedVersion, onDirtyChange]);

  const setBusyBoth = (value: boolean) => {
    live.current.busy = value;
    setBusy(value);
  };
  const changeVersion = (value: number) => {
    live.current.version = value;
    setVersion(value);
  };

  const openTask = async (task: PDFDocumentLoadingTask, atPage: number) => {
    const { viewer, linkService } = live.current;
    if (!viewer || !linkService) {
      void task.destroy();
      throw new Error("pdf.js isn't ready");
    }
    let next: PDFDocumentProxy;
    try {
      next = await task.promise;
    } catch (err) {
      void task.destroy();
      throw err;
    }
    const previous = live.current.task;
    live.current.pendingPage = atPage;
    live.current.document = next;
    live.current.task = task;
    // The typings give these hooks the type null.
    Object.assign(next.annotationStorage, { onSetModified: () => setModified(true), onResetModified: () => setModified(false) });
    viewer.setDocument(next);
    linkService.setDocument(next, null);
    setDocument(next);
    setOpened((n) => n + 1);
    setModified(false);
    setUnstored(false);
    setPageCount(next.numPages);
    setTools((state) => ({ ...state, mode: "none" }));
    setEditing(NO_EDITING);
    void previous?.destroy();
  };
  const openBytes = async (bytes: Uint8Array, atPage: number) => {
    const { pdfjs } = live.current;
    if (!pdfjs) throw new Error("pdf.js isn't ready");
    return openTask(pdfjs.library.getDocument(documentOptions(bytes, pdfjs.urls)), atPage);
  };

  useEffect(() => {
    const stop = new AbortController();
    const { signal } = stop;
    const state = live.current;
    const load = async () => {
      const pdfjs = await loadPdfjs();
      if (signal.aborted || !container.current) return;
      const { viewer: components, library } = pdfjs;
      const eventBus = new components.EventBus();
      const linkService = new components.PDFLinkService({ eventBus });
      linkService.externalLinkEnabled = false;
      // The typings lack the viewer's abortSignal option: a named object passes it.
      const options = {
        container: container.current,
        eventBus,
        linkService,
        annotationEditorMode: library.AnnotationEditorType.NONE,
        annotationMode: library.AnnotationMode.ENABLE_FORMS,
        abortSignal: signal,
      };
      const viewer = new components.PDFViewer(options);
      linkService.setViewer(viewer);
      const drawingModes: number[] = [library.AnnotationEditorType.INK, library.AnnotationEditorType.HIGHLIGHT];
      const onPress = (event: PointerEvent) => {
        const drawing = drawingModes.includes(editorMode(viewer));
        if (drawing && event.target instanceof Element && event.target.closest(".annotationEditorLayer")) setUnstored(true);
      };
      container.current.addEventListener("pointerdown", onPress, { capture: true, signal });
      container.current.addEventListener("input", () => setUnstored(true), { capture: true, signal });
      Object.assign(state, { pdfjs, viewer, eventBus, linkService });
      eventBus.on(
        "pagesinit",
        () => {
          viewer.currentScaleValue = state.scaleValue;
          if (state.pendingPage > 1) viewer.currentPageNumber = state.pendingPage;
        },
        { signal },
      );
      eventBus.on("annotationeditoruimanager", ({ uiManager }: { uiManager: Live["editing"] }) => (state.editing = uiManager), { signal });
      // The panel's items come after the first page is on screen: making them would hold its
      // paint back.
      eventBus.on("pagerendered", () => requestAnimationFrame(() => setTimeout(() => setViewerDrawn(true))), { signal, once: true });
      eventBus.on("pagechanging", ({ pageNumber }: { pageNumber: number }) => setPage(pageNumber), { signal });
      eventBus.on(
        "scalechanging",
        ({ scale: value, presetValue }: { scale: number; presetValue?: string }) => {
          state.scaleValue = presetValue ?? String(value);
          setScale(value);
        },
        { signal },
      );
      eventBus.on(
        "editingstateschanged",
        ({ details }: { details: { hasSomethingToUndo: boolean; hasSomethingToRedo: boolean; hasSelectedEditor: boolean } }) =>
          setEditing({ canUndo: details.hasSomethingToUndo, canRedo: details.hasSomethingToRedo, hasSelection: details.hasSelectedEditor }),
        { signal },
      );
      const task = await opening.task;
      if (signal.aborted) return;
      await openTask(task, 1);
      if (!signal.aborted) readyChange.current(true);
    };
    load().catch((err: unknown) => {
      if (signal.aborted) return;
      console.error("PDF editor load failed:", err);
      setLoadError((err as Error)?.name === "PasswordException" ? "This PDF is password-protected" : "This PDF can't be opened");
    });
    return () => {
      stop.abort();
      readyChange.current(false);
      state.viewer?.setDocument(null as unknown as PDFDocumentProxy);
      state.linkService?.setDocument(null, null);
      void state.task?.destroy();
      Object.assign(state, { viewer: null, eventBus: null, linkService: null, editing: null, document: null, task: null });
    };
    // Mounted afresh for every file by the page.
  }, [file, opening]);

  const sendParam = (name: EditorParamName, value: string | number) => {
    const { pdfjs, eventBus, viewer } = live.current;
    if (!pdfjs || !eventBus) return;
    eventBus.dispatch("switchannotationeditorparams", { source: viewer, type: pdfjs.library.AnnotationEditorParamsType[name], value });
  };

  const chooseMode = (mode: PdfMode) => {
    const { pdfjs, viewer } = live.current;
    if (!pdfjs || !viewer) return;
    viewer.annotationEditorMode = { mode: pdfjs.library.AnnotationEditorType[modeEntry(mode).editorType] };
    for (const change of paramsForMode(tools, mode)) sendParam(change.param, change.value);
    setTools((state) => ({ ...state, mode }));
  };

  const chooseSetting = (key: keyof PdfToolState, value: string | number) => {
    if (key === "mode") return;
    const { state, change } = changeSetting(tools, key, value);
    setTools(state);
    if (change) sendParam(change.param, change.value);
  };

  const editingAction = (name: "undo" | "redo" | "delete") => live.current.eventBus?.dispatch("editingaction", { source: live.current.viewer, name });

  const zoom = (direction: "in" | "out") => {
    const { viewer } = live.current;
    if (direction === "in") viewer?.increaseScale();
    else viewer?.decreaseScale();
  };
  const fitWidth = () => {
    if (live.current.viewer) live.current.viewer.currentScaleValue = "page-width";
  };
  const goTo = (target: number) => {
    if (live.current.viewer) live.current.viewer.currentPageNumber = target;
  };

  // The document's bytes with every annotation, also one still being drawn or typed.
  const savedBytes = (current: PDFDocumentProxy) => {
    live.current.editing?.endCurrentEditing();
    return current.saveDocument();
  };

  const changePages = async (op: PageOp) => {
    const current = live.current.document;
    if (!current || live.current.busy) return;
    setBusyBoth(true);
    try {
      const bytes = await savedBytes(current);
      const answer = await api.applyPdfPageOps<PageOpsAnswer>(bytes, [op]);
      if (!answer.bytes || answer.error) {
        showNotice(answer.error || PAGES_FAILED);
        return;
      }
      const count = pageCountAfterOp(op, current.numPages);
      setSnapshots((list) => pushSnapshot(list, { bytes, version: live.current.version }));
      await openBytes(answer.bytes, pageAfterOp(op, count));
      live.current.versionCounter += 1;
      changeVersion(live.current.versionCounter);
    } catch (err) {
      console.error("Page operation failed:", err);
      showNotice(PAGES_FAILED);
    } finally {
      setBusyBoth(false);
    }
  };

  const undoPages = async () => {
    const last = snapshots.at(-1);
    if (!last || live.current.busy) return;
    setBusyBoth(true);
    try {
      await openBytes(last.bytes, page);
      setSnapshots((list) => list.slice(0, -1));
      changeVersion(last.version);
    } catch (err) {
      console.error("Undoing the page change failed:", err);
      showNotice("Couldn't undo the page change");
    } finally {
      setBusyBoth(false);
    }
  };

  const placeSignature = async (image: Blob) => {
    setSigning(false);
    const { pdfjs, viewer, eventBus, document: current } = live.current;
    if (!pdfjs || !viewer || !eventBus || !current) return;
    const stamp = pdfjs.library.AnnotationEditorType.STAMP;
    if (editorMode(viewer) !== stamp) {
      const switched = waitForEvent<{ mode: number }>(eventBus, "annotationeditormodechanged", (event) => event.mode === stamp, STAMP_WAIT_MS);
      chooseMode("stamp");
      if (!(await switched)) {
        showNotice("The signature couldn't be placed");
        return;
      }
    }
    live.current.signatures += 1;
    const bitmapFile = new File([image], `signature-${live.current.signatures}.png`, { type: image.type || "image/png" });
    eventBus.dispatch("switchannotationeditorparams", {
      source: viewer,
      type: pdfjs.library.AnnotationEditorParamsType.CREATE,
      value: { bitmapFile },
    });
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!live.current.viewer || isTypingTarget(event.target)) return;
      const action = keyAction(event, tools.mode);
      if (!action) return;
      event.preventDefault();
      if (action.kind === "select") chooseMode("none");
      else if (action.kind === "zoom") zoom(action.direction);
      else if (action.kind === "fitWidth") fitWidth();
      else editingAction(action.name);
    };
    window.document.addEventListener("keydown", onKey);
    return () => window.document.removeEventListener("keydown", onKey);
  });

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        const current = live.current.document;
        if (!current) return undefined;
        const savingVersion = live.current.version;
        const bytes = await savedBytes(current);
        const result = await api.saveEditedPdf<SaveResult>({ file, bytes, mode });
        if (result.file && !result.error) {
          current.annotationStorage.resetModified();
          setUnstored(false);
          setSavedVersion(savingVersion);
        }
        return result;
      },
    }),
    [api, file],
  );

  const usable = document !== null && !busy && !loadError;
  return (
    <div className="editor-body">
      <Toolbar
        tools={tools}
        usable={usable}
        panelShown={panelShown}
        canUndo={editing.canUndo}
        canRedo={editing.canRedo}
        hasSelection={editing.hasSelection}
        canUndoPages={snapshots.length > 0}
        page={page}
        pageCount={pageCount}
        scale={scale}
        onTogglePanel={() => setPanelShown((shown) => !shown)}
        onMode={chooseMode}
        onSign={() => setSigning(true)}
        onSetting={chooseSetting}
        onEditing={editingAction}
        onUndoPages={() => void undoPages()}
        onPage={goTo}
        onZoom={zoom}
        onFitWidth={fitWidth}
      />
      <div className="pdf-work">
        {panelShown && document && !loadError && (
          <PagesPanel key={opened} document={document} pageCount={pageCount} current={page} busy={busy} viewerDrawn={viewerDrawn} onGo={goTo} onOp={(op) => void changePages(op)} />
        )}
        <div className="pdf-stage">
          <div className="pdf-viewer" ref={container} hidden={loadError !== ""}>
            <div className="pdfViewer" />
          </div>
          {loadError && <p className="pdf-stage__error">{loadError}</p>}
          {!document && !loadError && <Spinner />}
          {busy && (
            <div className="pdf-stage__busy">
              <Spinner />
            </div>
          )}
          {snapshots.length > 0 && <p className="pdf-stage__hint">Page changes turn earlier edits into regular PDF annotations.</p>}
          {notice && (
            <p key={notice.id} className="pdf-stage__notice" role="status">
              {notice.text}
            </p>
          )}
        </div>
      </div>
      {signing && <SignatureDialog onPlace={(image) => void placeSignature(image)} onCancel={() => setSigning(false)} />}
    </div>
  );
}
