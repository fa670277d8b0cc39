// The image editor until the full one arrives: the image, turned in quarter turns, saved back in
// its own format.
import { type Ref, useEffect, useImperativeHandle, useRef, useState } from "react";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { fileUrl } from "../utilities";

const MIME_BY_EXTENSION: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
};

function mimeOf(name: string): string {
  return MIME_BY_EXTENSION[name.slice(name.lastIndexOf(".") + 1).toLowerCase()] ?? "image/png";
}

function encode(image: HTMLImageElement, quarterTurns: number, type: string): Promise<Blob | null> {
  const sideways = quarterTurns % 2 === 1;
  const canvas = document.createElement("canvas");
  canvas.width = sideways ? image.naturalHeight : image.naturalWidth;
  canvas.height = sideways ? image.naturalWidth : image.naturalHeight;
  const context = canvas.getContext("2d")!;
  context.translate(canvas.width / 2, canvas.height / 2);
  context.rotate((quarterTurns * Math.PI) / 2);
  context.drawImage(image, -image.naturalWidth / 2, -image.naturalHeight / 2);
  return new Promise((resolve) => canvas.toBlob(resolve, type, 0.92));
}

export default function ImageEditor({
  file,
  onDirtyChange,
  onReadyChange,
  ref,
}: EditorProps & { ref: Ref<EditorHandle> }) {
  const image = useRef<HTMLImageElement>(null);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const [turns, setTurns] = useState(0);
  const [savedTurns, setSavedTurns] = useState(0);
  const dirty = turns !== savedTurns;

  useEffect(() => () => onReadyChange(false), [onReadyChange]);
  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        if (!loaded || !image.current) return undefined;
        const type = mimeOf(file.name);
        const blob = await encode(image.current, turns, type);
        if (!blob) throw new Error("Couldn't encode the image");
        // A web view that can't write the file's format gives PNG; it is saved as such.
        const format = blob.type === type ? undefined : "png";
        const bytes = new Uint8Array(await blob.arrayBuffer());
        const result = await window.electronAPI.saveEditedImage<SaveResult>({ file, bytes, mode, format });
        if (result.file) setSavedTurns(turns);
        return result;
      },
    }),
    [file, loaded, turns],
  );

  return (
    <div className="editor-body">
      <div className="editor-toolbar" role="toolbar" aria-label="Image tools">
        <button type="button" className="editor-tool" disabled={!loaded} onClick={() => setTurns((t) => (t + 1) % 4)}>
          Rotate
        </button>
      </div>
      <div className="editor-work">
        {failed ? (
          <p className="editor-work__message">Couldn't load the image</p>
        ) : (
          <img
            ref={image}
            className="editor-work__image"
            src={fileUrl(file)}
            alt={file.name}
            data-turns={turns}
            style={{ transform: `rotate(${turns * 90}deg)` }}
            onLoad={() => {
              setLoaded(true);
              onReadyChange(true);
            }}
            onError={() => setFailed(true)}
          />
        )}
      </div>
    </div>
  );
}
