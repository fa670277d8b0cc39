// The two editors, each loaded on first use behind the page's spinner, and the opening of a file,
// which starts as soon as the file is known.
import { lazy, type Ref, Suspense } from "react";
import type { EditorFile, EditorHandle, EditorKind, EditorProps } from "./contract";
import { type ImageOpening, openImage } from "./image_editor/load";
import { loadPdfjs, openPdf, type PdfOpening } from "./pdf_editor/pdfjs";
import { Spinner } from "./spinner";
import { fileUrl } from "./utilities";

const ImageEditor = lazy(() => import("./image_editor/image_editor"));
// pdf.js loads beside the editor's own code, not after it.
const PdfEditor = lazy(() => {
  loadPdfjs().catch(() => undefined);
  return import("./pdf_editor/pdf_editor");
});

export type Opening = { kind: "pdf"; pdf: PdfOpening } | { kind: "image"; image: ImageOpening };

// Called when the file arrives, before the page renders and before the editor's code has loaded.
export function openFile(kind: EditorKind, file: EditorFile): Opening {
  return kind === "pdf" ? { kind, pdf: openPdf(fileUrl(file)) } : { kind, image: openImage(fileUrl(file)) };
}

export function closeOpening(opening: Opening): void {
  (opening.kind === "pdf" ? opening.pdf : opening.image).destroy();
}

export function Editor({ opening, ref, ...props }: EditorProps & { opening: Opening; ref: Ref<EditorHandle> }) {
  return (
    <Suspense fallback={<Spinner />}>
      {opening.kind === "pdf" ? (
        <PdfEditor ref={ref} opening={opening.pdf} {...props} />
      ) : (
        <ImageEditor ref={ref} opening={opening.image} {...props} />
      )}
    </Suspense>
  );
}
