// Runs before the framework and the page's own code: a PDF whose message is already waiting starts
// pdf.js's library, its worker and its viewer components now, so that they load while the rest of
// the page does. An image loads nothing more.
import { loadPdfjs } from "./pdf_editor/pdfjs";
import { waitingFileKind } from "./waiting_file";

if (waitingFileKind(window.__tovikIPCPending) === "pdf") {
  // The file's opening hears a failure and tries again.
  loadPdfjs().catch(() => undefined);
}
