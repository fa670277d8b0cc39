// pdf.js's viewer in the editor's container: it is made once per file, shows the file's document
// and reports what the viewer does as the editor's events; what it holds of pdf.js is for the
// editor's handlers to reach between renders.
import { type RefObject, useEffect, useLayoutEffect, useRef } from "react";
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from "pdfjs-dist";
import type { EventBus, PDFLinkService, PDFViewer } from "pdfjs-dist/web/pdf_viewer.mjs";
import type { EditorProps } from "../contract";
import type { EditingState, PdfEditorEvent } from "./editor_state";
import { documentOptions, loadPdfjs, type Pdfjs, type PdfOpening } from "./pdfjs";

// The getter gives the mode's number, though the typings say an options object.
export const editorMode = (viewer: PDFViewer) => viewer.annotationEditorMode as unknown as number;

// pdf.js's objects, which the handlers reach between renders.
export interface Live {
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
  signatures: number;
}

// Shows the document of `task` at `atPage`; the one before goes once the new one is shown.
async function openTask(live: Live, dispatch: (event: PdfEditorEvent) => void, task: PDFDocumentLoadingTask, atPage: number) {
  const { viewer, linkService } = live;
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
  const previous = live.task;
  live.pendingPage = atPage;
  live.document = next;
  live.task = task;
  // The typings give these hooks the type null.
  Object.assign(next.annotationStorage, {
    onSetModified: () => dispatch({ type: "modified", modified: true }),
    onResetModified: () => dispatch({ type: "modified", modified: false }),
  });
  viewer.setDocument(next);
  linkService.setDocument(next, null);
  dispatch({ type: "opened", document: next });
  void previous?.destroy();
}

export async function openBytes(live: Live, dispatch: (event: PdfEditorEvent) => void, bytes: Uint8Array, atPage: number) {
  const { pdfjs } = live;
  if (!pdfjs) throw new Error("pdf.js isn't ready");
  return openTask(live, dispatch, pdfjs.library.getDocument(documentOptions(bytes, pdfjs.urls)), atPage);
}

// The document's bytes with every annotation, also one still being drawn or typed.
export function savedBytes(live: Live, current: PDFDocumentProxy): Promise<Uint8Array> {
  live.editing?.endCurrentEditing();
  return current.saveDocument();
}

export function usePdfViewer(
  container: RefObject<HTMLDivElement | null>,
  file: EditorProps["file"],
  opening: PdfOpening,
  dispatch: (event: PdfEditorEvent) => void,
  onReadyChange: (ready: boolean) => void,
): RefObject<Live> {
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
    signatures: 0,
  });
  // Before the editor first paints, so that the document, when it is already open, is set in
  // the viewer without waiting for the paint of an editor with no pages.
  useLayoutEffect(() => {
    const stop = new AbortController();
    const { signal } = stop;
    const held = live.current;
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
        if (drawing && event.target instanceof Element && event.target.closest(".annotationEditorLayer")) dispatch({ type: "touched" });
      };
      container.current.addEventListener("pointerdown", onPress, { capture: true, signal });
      container.current.addEventListener("input", () => dispatch({ type: "touched" }), { capture: true, signal });
      Object.assign(held, { pdfjs, viewer, eventBus, linkService });
      eventBus.on(
        "pagesinit",
        () => {
          viewer.currentScaleValue = held.scaleValue;
          if (held.pendingPage > 1) viewer.currentPageNumber = held.pendingPage;
        },
        { signal },
      );
      eventBus.on("annotationeditoruimanager", ({ uiManager }: { uiManager: Live["editing"] }) => (held.editing = uiManager), { signal });
      // The panel's items come after the first page is on screen: making them would hold its
      // paint back.
      eventBus.on("pagerendered", () => requestAnimationFrame(() => setTimeout(() => dispatch({ type: "drawn" }))), { signal, once: true });
      eventBus.on("pagechanging", ({ pageNumber }: { pageNumber: number }) => dispatch({ type: "page-shown", page: pageNumber }), { signal });
      eventBus.on(
        "scalechanging",
        ({ scale: value, presetValue }: { scale: number; presetValue?: string }) => {
          held.scaleValue = presetValue ?? String(value);
          dispatch({ type: "scaled", scale: value });
        },
        { signal },
      );
      eventBus.on(
        "editingstateschanged",
        ({ details }: { details: { hasSomethingToUndo: boolean; hasSomethingToRedo: boolean; hasSelectedEditor: boolean } }) => {
          const editing: EditingState = {
            canUndo: details.hasSomethingToUndo,
            canRedo: details.hasSomethingToRedo,
            hasSelection: details.hasSelectedEditor,
          };
          dispatch({ type: "editing", editing });
        },
        { signal },
      );
      const task = await opening.task;
      if (signal.aborted) return;
      await openTask(held, dispatch, task, 1);
      if (!signal.aborted) readyChange.current(true);
    };
    load().catch((err: unknown) => {
      if (signal.aborted) return;
      console.error("PDF editor load failed:", err);
      const message = (err as Error)?.name === "PasswordException" ? "This PDF is password-protected" : "This PDF can't be opened";
      dispatch({ type: "load-failed", message });
    });
    return () => {
      stop.abort();
      readyChange.current(false);
      held.viewer?.setDocument(null as unknown as PDFDocumentProxy);
      held.linkService?.setDocument(null, null);
      void held.task?.destroy();
      Object.assign(held, { viewer: null, eventBus: null, linkService: null, editing: null, document: null, task: null });
    };
    // Mounted afresh for every file by the page.
  }, [container, file, opening, dispatch]);
  return live;
}
