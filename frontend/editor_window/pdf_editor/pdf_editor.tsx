// The PDF editor: the document in pdf.js's viewer with its annotation editors, page changes made
// by the native side with up to ten earlier states kept for undo, signatures placed as images,
// and the saved bytes handed to the native side.
import { type Ref, useEffect, useImperativeHandle, useRef } from "react";
import "pdfjs-dist/web/pdf_viewer.css";
import { useApi } from "../../shared/client/api_context";
import { useReducerStore } from "../../shared/ui/reducer_store";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { SignatureDialog } from "../signature/signature_dialog";
import { Spinner } from "../spinner";
import { isTypingTarget } from "../utilities";
import { waitForEvent } from "./event_wait";
import { keyAction } from "./keys";
import { initialPdfEditor, isPdfDirty, isUsable, reducePdfEditor } from "./editor_state";
import { type PageOp, pageAfterOp, pageCountAfterOp } from "./page_ops";
import { PagesPanel } from "./pages_panel";
import type { PdfOpening } from "./pdfjs";
import { Toolbar } from "./toolbar";
import { changeSetting, type EditorParamName, modeEntry, type PdfMode, paramsForMode, type PdfToolState } from "./tools";
import { editorMode, openBytes, savedBytes, usePdfViewer } from "./use_pdf_viewer";
import "./pdf_editor.css";

const NOTICE_MS = 4000;
const STAMP_WAIT_MS = 3000;
const PAGES_FAILED = "This PDF's pages can't be changed";

interface PageOpsAnswer {
  bytes: Uint8Array | null;
  error?: string;
}

// `opening` is the file already on its way into pdf.js.
export default function PdfEditor({ file, opening, onDirtyChange, onReadyChange, ref }: EditorProps & { opening: PdfOpening; ref: Ref<EditorHandle> }) {
  const api = useApi();
  const container = useRef<HTMLDivElement>(null);
  const [state, store] = useReducerStore(reducePdfEditor, initialPdfEditor);
  const { dispatch } = store;
  const { document, tools, notice } = state;

  const showNotice = (text: string) => dispatch({ type: "notice", text });
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => dispatch({ type: "notice-gone" }), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, dispatch]);

  const dirty = isPdfDirty(state);
  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);

  const live = usePdfViewer(container, file, opening, dispatch, onReadyChange);

  const sendParam = (name: EditorParamName, value: string | number) => {
    const { pdfjs, eventBus, viewer } = live.current;
    if (!pdfjs || !eventBus) return;
    eventBus.dispatch("switchannotationeditorparams", { source: viewer, type: pdfjs.library.AnnotationEditorParamsType[name], value });
  };

  const chooseMode = (mode: PdfMode) => {
    const { pdfjs, viewer } = live.current;
    if (!pdfjs || !viewer) return;
    viewer.annotationEditorMode = { mode: pdfjs.library.AnnotationEditorType[modeEntry(mode).editorType] };
    for (const change of paramsForMode(store.state.tools, mode)) sendParam(change.param, change.value);
    dispatch({ type: "mode", mode });
  };

  const chooseSetting = (key: keyof PdfToolState, value: string | number) => {
    if (key === "mode") return;
    const { state: next, change } = changeSetting(store.state.tools, key, value);
    dispatch({ type: "tools", tools: next });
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

  const changePages = async (op: PageOp) => {
    const current = live.current.document;
    if (!current || store.state.busy) return;
    dispatch({ type: "busy", busy: true });
    try {
      const bytes = await savedBytes(live.current, current);
      const answer = await api.applyPdfPageOps<PageOpsAnswer>(bytes, [op]);
      if (!answer.bytes || answer.error) {
        showNotice(answer.error || PAGES_FAILED);
        return;
      }
      const count = pageCountAfterOp(op, current.numPages);
      dispatch({ type: "snapshot", bytes });
      await openBytes(live.current, dispatch, answer.bytes, pageAfterOp(op, count));
      dispatch({ type: "pages-changed" });
    } catch (err) {
      console.error("Page operation failed:", err);
      showNotice(PAGES_FAILED);
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  const undoPages = async () => {
    const last = store.state.snapshots.at(-1);
    if (!last || store.state.busy) return;
    dispatch({ type: "busy", busy: true });
    try {
      await openBytes(live.current, dispatch, last.bytes, store.state.page);
      dispatch({ type: "pages-undone" });
    } catch (err) {
      console.error("Undoing the page change failed:", err);
      showNotice("Couldn't undo the page change");
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  const placeSignature = async (image: Blob) => {
    dispatch({ type: "signing", open: false });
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
      const action = keyAction(event, store.state.tools.mode);
      if (!action) return;
      event.preventDefault();
      if (action.kind === "select") chooseMode("none");
      else if (action.kind === "zoom") zoom(action.direction);
      else if (action.kind === "fitWidth") fitWidth();
      else editingAction(action.name);
    };
    const render = new AbortController();
    window.document.addEventListener("keydown", onKey, { signal: render.signal });
    return () => render.abort();
  });

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        const current = live.current.document;
        if (!current) return undefined;
        const savingVersion = store.state.version;
        const bytes = await savedBytes(live.current, current);
        const result = await api.saveEditedPdf<SaveResult>({ file, bytes, mode });
        if (result.file && !result.error) {
          current.annotationStorage.resetModified();
          dispatch({ type: "saved", version: savingVersion });
        }
        return result;
      },
    }),
    [api, file, live, store, dispatch],
  );

  const { busy, loadError, page, pageCount, snapshots, editing } = state;
  const usable = isUsable(state);
  return (
    <div className="editor-body">
      <Toolbar
        tools={tools}
        usable={usable}
        panelShown={state.panelShown}
        canUndo={editing.canUndo}
        canRedo={editing.canRedo}
        hasSelection={editing.hasSelection}
        canUndoPages={snapshots.length > 0}
        page={page}
        pageCount={pageCount}
        scale={state.scale}
        onTogglePanel={() => dispatch({ type: "panel-toggled" })}
        onMode={chooseMode}
        onSign={() => dispatch({ type: "signing", open: true })}
        onSetting={chooseSetting}
        onEditing={editingAction}
        onUndoPages={() => void undoPages()}
        onPage={goTo}
        onZoom={zoom}
        onFitWidth={fitWidth}
      />
      <div className="pdf-work">
        {state.panelShown && document && !loadError && (
          <PagesPanel key={state.opened} document={document} pageCount={pageCount} current={page} busy={busy} viewerDrawn={state.viewerDrawn} onGo={goTo} onOp={(op) => void changePages(op)} />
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
      {state.signing && <SignatureDialog onPlace={(image) => void placeSignature(image)} onCancel={() => dispatch({ type: "signing", open: false })} />}
    </div>
  );
}
