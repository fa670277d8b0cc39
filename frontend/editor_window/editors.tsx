// The two editors, each loaded on first use behind the page's spinner.
import { lazy, type Ref, Suspense } from "react";
import type { EditorHandle, EditorKind, EditorProps } from "./contract";
import { Spinner } from "./spinner";

const ImageEditor = lazy(() => import("./image_editor/image_editor"));
const PdfEditor = lazy(() => import("./pdf_editor/pdf_editor"));

export function Editor({ kind, ref, ...props }: EditorProps & { kind: EditorKind; ref: Ref<EditorHandle> }) {
  const Chosen = kind === "image" ? ImageEditor : PdfEditor;
  return (
    <Suspense fallback={<Spinner />}>
      <Chosen ref={ref} {...props} />
    </Suspense>
  );
}
