// pdf.js for the page: the library, its viewer components and one module worker, loaded once and
// shared by every document the page opens.
import type * as PdfjsLibrary from "pdfjs-dist";
import type { PDFDocumentLoadingTask } from "pdfjs-dist";
import type * as PdfjsViewer from "pdfjs-dist/web/pdf_viewer.mjs";

export type PdfjsLib = typeof PdfjsLibrary;
export type PdfjsViewerComponents = typeof PdfjsViewer;

// Where the page handler serves pdf.js's worker and data files, beside the page's folder.
export interface PdfjsAssetUrls {
  worker: string;
  cMaps: string;
  standardFonts: string;
  wasm: string;
  iccs: string;
}

export function pdfjsAssetUrls(base: string = document.baseURI): PdfjsAssetUrls {
  const at = (name: string) => new URL(`../pdfjs/${name}`, base).href;
  return {
    worker: at("pdf.worker.min.mjs"),
    cMaps: at("cmaps/"),
    standardFonts: at("standard_fonts/"),
    wasm: at("wasm/"),
    iccs: at("iccs/"),
  };
}

export interface Pdfjs {
  library: PdfjsLib;
  viewer: PdfjsViewerComponents;
  urls: PdfjsAssetUrls;
}

declare global {
  // The viewer components read the library from here when their module loads.
  var pdfjsLib: PdfjsLib | undefined;
}

type Library = { library: PdfjsLib; urls: PdfjsAssetUrls };

let library: Promise<Library> | null = null;
let loading: Promise<Pdfjs> | null = null;
let worker: Worker | null = null;

async function loadLibrary(): Promise<Library> {
  const urls = pdfjsAssetUrls();
  // The real worker as a module worker; pdf.js never falls back to parsing on the page's thread
  // while a port is given. Started first, so that it loads while the library does.
  worker ??= new Worker(urls.worker, { type: "module", name: "pdf.js" });
  const loaded = await import("pdfjs-dist");
  loaded.GlobalWorkerOptions.workerPort = worker;
  return { library: loaded, urls };
}

// The library and its worker: all a document needs to start opening, so that the worker reads
// it while the viewer components' module still loads and runs.
function pdfjsLibrary(): Promise<Library> {
  library ??= loadLibrary().catch((err: unknown) => {
    library = null;
    throw err;
  });
  return library;
}

async function load(): Promise<Pdfjs> {
  const { library: loaded, urls } = await pdfjsLibrary();
  globalThis.pdfjsLib = loaded;
  const viewer = await import("pdfjs-dist/web/pdf_viewer.mjs");
  return { library: loaded, viewer, urls };
}

export function loadPdfjs(): Promise<Pdfjs> {
  loading ??= load().catch((err: unknown) => {
    loading = null;
    throw err;
  });
  return loading;
}

// What every document is opened with: a copy of the bytes (pdf.js takes over the buffer it is
// given), pdf.js's data files, and nothing from the document that could run as script. The
// module worker takes no content policy from the page, so pdf.js is also told not to compile
// the document's functions and fonts into code.
export function documentOptions(bytes: Uint8Array, urls: PdfjsAssetUrls) {
  return {
    data: bytes.slice(),
    isEvalSupported: false,
    cMapUrl: urls.cMaps,
    cMapPacked: true,
    standardFontDataUrl: urls.standardFonts,
    wasmUrl: urls.wasm,
    iccUrl: urls.iccs,
    enableXfa: false,
  };
}

// A file's bytes fetched and handed to pdf.js as soon as the file is known, so that the worker
// reads the document while the editor's own code loads. Whoever shows the document owns the
// loading task; `destroy` ends it when nobody came to show it.
export interface PdfOpening {
  task: Promise<PDFDocumentLoadingTask>;
  destroy(): void;
}

export function openPdf(url: string): PdfOpening {
  const stop = new AbortController();
  const fetching = (async () => {
    const response = await fetch(url, { signal: stop.signal });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  })();
  // Settled here too, so that a failed fetch while pdf.js loads is not left unheard.
  fetching.catch(() => undefined);
  // The viewer components load beside the document; the editor hears if they fail.
  loadPdfjs().catch(() => undefined);
  const task = (async () => {
    const { library: loaded, urls } = await pdfjsLibrary();
    const bytes = await fetching;
    stop.signal.throwIfAborted();
    const loading = loaded.getDocument(documentOptions(bytes, urls));
    // A document that can't be read fails while the editor's code may still be loading: heard
    // here, so that the failure waits for the editor to show it.
    loading.promise.catch(() => undefined);
    return loading;
  })();
  task.catch(() => undefined);
  return {
    task,
    destroy() {
      stop.abort();
      void task.then((loading) => loading.destroy(), () => undefined);
    },
  };
}
