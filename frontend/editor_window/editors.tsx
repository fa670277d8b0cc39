// The two editors, each loaded on first use behind the page's spinner.
import { lazy, type Ref, Suspense, useEffect, useState } from "react";
import type { EditorHandle, EditorKind, EditorProps } from "./contract";
import { openImage } from "./image_editor/load";
import { loadPdfjs, openPdf } from "./pdf_editor/pdfjs";
import { Spinner } from "./spinner";
import { fileUrl } from "./utilities";

const ImageEditor = lazy(() => import("./image_editor/image_editor"));
// pdf.js loads beside the editor's own code, not after it.
const PdfEditor = lazy(() => {
  loadPdfjs().catch(() => undefined);
  return import("./pdf_editor/pdf_editor");
});

export function Editor({ kind, ref, ...props }: EditorProps & { kind: EditorKind; ref: Ref<EditorHandle> }) {
  // The file starts opening with the first render, before the editor's code has loaded.
  const [opening] = useState(() =>
    kind === "pdf" ? { kind, pdf: openPdf(fileUrl(props.file)) } : { kind, image: openImage(fileUrl(props.file)) },
  );
  useEffect(() => () => (opening.kind === "pdf" ? opening.pdf : opening.image).destroy(), [opening]);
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
