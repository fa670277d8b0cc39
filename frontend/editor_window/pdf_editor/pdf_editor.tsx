// The PDF editor until the full one arrives: the document's bytes, its first page turned by the
// native page operations, saved back as a PDF.
import { type Ref, useEffect, useImperativeHandle, useState } from "react";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { fileUrl } from "../utilities";

interface PageOpsResult {
  bytes: Uint8Array | null;
  error?: string;
}

export default function PdfEditor({
  file,
  onDirtyChange,
  onReadyChange,
  ref,
}: EditorProps & { ref: Ref<EditorHandle> }) {
  const [bytes, setBytes] = useState<Uint8Array | null>(null);
  const [failed, setFailed] = useState(false);
  const [changed, setChanged] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let live = true;
    fetch(fileUrl(file))
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return response.arrayBuffer();
      })
      .then(
        (buffer) => {
          if (!live) return;
          setBytes(new Uint8Array(buffer));
          onReadyChange(true);
        },
        (err: unknown) => {
          console.error("Failed to load the PDF:", err);
          if (live) setFailed(true);
        },
      );
    return () => {
      live = false;
      onReadyChange(false);
    };
  }, [file, onReadyChange]);
  useEffect(() => onDirtyChange(changed), [changed, onDirtyChange]);

  const rotateFirstPage = async () => {
    if (!bytes) return;
    const result = await window.electronAPI.applyPdfPageOps<PageOpsResult>(bytes, [
      { type: "rotate", pageIndex: 0, degrees: 90 },
    ]);
    if (result.bytes) {
      setBytes(result.bytes);
      setChanged(true);
      setMessage("");
    } else {
      setMessage(result.error ?? "");
    }
  };

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        if (!bytes) return undefined;
        const result = await window.electronAPI.saveEditedPdf<SaveResult>({ file, bytes, mode });
        if (result.file) setChanged(false);
        return result;
      },
    }),
    [bytes, file],
  );

  return (
    <div className="editor-body">
      <div className="editor-toolbar" role="toolbar" aria-label="Page tools">
        <button type="button" className="editor-tool" disabled={!bytes} onClick={rotateFirstPage}>
          Rotate first page
        </button>
      </div>
      <div className="editor-work">
        <p className="editor-work__message">
          {failed ? "Couldn't load the PDF" : message || (bytes ? `${file.name}, ${bytes.length} bytes` : "")}
        </p>
      </div>
    </div>
  );
}
