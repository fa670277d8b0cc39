// The two editors, each loaded on first use behind the page's spinner.
import { lazy, type Ref, Suspense } from "react";
import type { EditorHandle, EditorKind, EditorProps } from "./contract";
import { loadPdfjs } from "./pdf_editor/pdfjs";
import { Spinner } from "./spinner";

const ImageEditor = lazy(() => import("./image_editor/image_editor"));
// pdf.js loads beside the editor's own code, not after it.
const PdfEditor = lazy(() => {
  loadPdfjs().catch(() => undefined);
  return import("./pdf_editor/pdf_editor");
});

export function Editor({ kind, ref, ...props }: EditorProps & { kind: EditorKind; ref: Ref<EditorHandle> }) {
  const Chosen = kind === "image" ? ImageEditor : PdfEditor;
  return (
    <Suspense fallback={<Spinner />}>
      <Chosen ref={ref} {...props} />
    </Suspense>
  );
}
