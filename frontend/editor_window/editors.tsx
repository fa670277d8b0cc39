// The two editors, each loaded on first use behind the page's spinner, and the opening of a file,
// which starts as soon as the file is known, together with the loading of its editor's code.
import { type ReactNode, type Ref, useEffect, useState } from "react";
import type { EditorFile, EditorHandle, EditorKind, EditorProps } from "./contract";
import { openImage } from "./image_editor/load";
import { openPdf } from "./pdf_editor/pdfjs";
import { Spinner } from "./spinner";
import { fileUrl } from "./utilities";

type EditorElement = (props: EditorProps & { ref: Ref<EditorHandle> }) => ReactNode;

export interface Opening {
  // The file's editor, with the file already on its way in, once the editor's code is in.
  editor: Promise<EditorElement>;
  destroy(): void;
}

// Each editor's module, loaded once; one that failed to load is tried again with the next file.
function once<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () =>
    (loading ??= load().catch((err: unknown) => {
      loading = null;
      throw err;
    }));
}

const imageEditor = once(() => import("./image_editor/image_editor"));
const pdfEditor = once(() => import("./pdf_editor/pdf_editor"));

// Called when the file arrives, before the page renders and before the editor's code has loaded.
export function openFile(kind: EditorKind, file: EditorFile): Opening {
  if (kind === "pdf") {
    const pdf = openPdf(fileUrl(file));
    const editor = pdfEditor().then(({ default: PdfEditor }): EditorElement => (props) => <PdfEditor opening={pdf} {...props} />);
    return { editor, destroy: () => pdf.destroy() };
  }
  const image = openImage(fileUrl(file));
  const editor = imageEditor().then(({ default: ImageEditor }): EditorElement => (props) => <ImageEditor opening={image} {...props} />);
  return { editor, destroy: () => image.destroy() };
}

// The spinner until the editor's code is in, then the editor. Not a suspending lazy component:
// React holds a boundary's content back for up to 300 ms after its fallback appeared, which would
// keep a file that is already open off the screen.
export function Editor({ opening, ref, ...props }: EditorProps & { opening: Opening; ref: Ref<EditorHandle> }) {
  const [loaded, setLoaded] = useState<{ editor: EditorElement } | { error: unknown } | null>(null);
  useEffect(() => {
    let current = true;
    opening.editor.then(
      (editor) => current && setLoaded({ editor }),
      (error: unknown) => current && setLoaded({ error }),
    );
    return () => {
      current = false;
    };
  }, [opening]);
  if (!loaded) return <Spinner />;
  // A module that failed to load fails the render, as a lazy component's does.
  if ("error" in loaded) throw loaded.error;
  return loaded.editor({ ...props, ref });
}
