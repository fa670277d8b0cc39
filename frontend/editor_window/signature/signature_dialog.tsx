// Makes a signature image by drawing, typing or choosing a file; `onPlace` gets it once.
import classNames from "classnames";
import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import { Button } from "../../shared/ui/components";
import { AlignLeftIcon, CloseIcon, PenIcon, UploadIcon } from "../../shared/ui/icons";
import { Modal } from "../modal";
import { OWN_KEYS_ATTRIBUTE } from "../utilities";
import { SIGNATURE_FONTS, type SignatureFont, faceReady, fontStack } from "./fonts";
import { PAD_HEIGHT, PAD_WIDTH, type Stroke, cropToPng, drawStrokes, drawTyped, renderTyped } from "./render";

export const SIGNATURE_COLORS = ["#000000", "#1a3a8f"] as const;
export const SIGNATURE_IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];
const NAME_LIMIT = 80;
const PAD_TYPED_SIZE = 48;

type Tab = "draw" | "type" | "upload";

const TABS = [
  { tab: "draw", label: "Draw", Icon: PenIcon },
  { tab: "type", label: "Type", Icon: AlignLeftIcon },
  { tab: "upload", label: "Upload", Icon: UploadIcon },
] as const;

export interface SignatureDialogProps {
  onPlace(image: Blob): void;
  onCancel(): void;
}

export function SignatureDialog({ onPlace, onCancel }: SignatureDialogProps) {
  const [tab, setTab] = useState<Tab>("draw");
  const [color, setColor] = useState<string>(SIGNATURE_COLORS[0]);
  const [strokes, setStrokes] = useState<Stroke[]>([]);
  const [name, setName] = useState("");
  const [font, setFont] = useState<SignatureFont>(SIGNATURE_FONTS[0]);
  const [upload, setUpload] = useState<{ file: File; preview: string } | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const pad = useRef<HTMLCanvasElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const drawing = useRef<Stroke | null>(null);
  const factor = Math.max(2, window.devicePixelRatio || 1);
  const trimmed = name.trim();

  useEffect(() => () => void (upload && URL.revokeObjectURL(upload.preview)), [upload]);

  // The pad's canvas is sized afresh for each tab, then the kept content drawn.
  useEffect(() => {
    const canvas = pad.current;
    if (!canvas) return;
    canvas.width = PAD_WIDTH * factor;
    canvas.height = PAD_HEIGHT * factor;
    if (tab === "draw") {
      drawStrokes(canvas, strokes, color, factor);
      return;
    }
    let live = true;
    void faceReady(font, PAD_TYPED_SIZE).then(() => {
      const context = canvas.getContext("2d");
      if (!live || !context) return;
      context.setTransform(factor, 0, 0, factor, 0, 0);
      context.clearRect(0, 0, PAD_WIDTH, PAD_HEIGHT);
      if (trimmed) drawTyped(context, trimmed, font, color, 24, PAD_HEIGHT / 2, PAD_TYPED_SIZE);
    });
    return () => {
      live = false;
    };
  }, [tab, strokes, color, font, trimmed, factor]);

  const padPoint = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return { x: ((event.clientX - box.left) * PAD_WIDTH) / box.width, y: ((event.clientY - box.top) * PAD_HEIGHT) / box.height };
  };

  const canPlace = !busy && (tab === "draw" ? strokes.length > 0 : tab === "type" ? trimmed !== "" : upload !== null);

  const place = async () => {
    if (!canPlace) return;
    setBusy(true);
    setError("");
    try {
      let image: Blob | null;
      if (tab === "upload") image = upload!.file;
      else if (tab === "draw") image = await cropToPng(pad.current!);
      else {
        await faceReady(font, 96);
        image = await cropToPng(await renderTyped(trimmed, font, color));
      }
      if (image && image.size > 0) onPlace(image);
      else setError("The signature is empty");
    } catch (failure) {
      console.error("Building the signature failed:", failure);
      setError("The signature couldn't be created");
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
    } else if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
      event.preventDefault();
      void place();
    }
  };

  const choose = (file: File | undefined) => {
    if (!file) return;
    if (!SIGNATURE_IMAGE_TYPES.includes(file.type)) {
      setError("Use a PNG, JPEG or WebP image");
      return;
    }
    setError("");
    setUpload({ file, preview: URL.createObjectURL(file) });
  };

  return (
    <Modal safeChoice={cancel} className="signature" aria-label="Add signature" onKeyDown={onKeyDown} {...{ [OWN_KEYS_ATTRIBUTE]: "" }}>
      <header className="signature__header">
        <h2 className="modal__title">Add signature</h2>
        <button type="button" className="signature__close" aria-label="Close" onClick={onCancel}>
          <CloseIcon />
        </button>
      </header>
      <div className="signature__tabs" role="tablist">
        {TABS.map(({ tab: each, label, Icon }) => (
          <button
            key={each}
            type="button"
            role="tab"
            aria-selected={tab === each}
            className={classNames("signature__tab", tab === each && "signature__tab--active")}
            onClick={() => setTab(each)}
          >
            <Icon />
            {label}
          </button>
        ))}
      </div>
      {tab === "type" && (
        <input
          className="signature__name"
          placeholder="Your name"
          aria-label="Your name"
          maxLength={NAME_LIMIT}
          autoFocus
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
      )}
      {tab === "upload" ? (
        <label className="signature__upload">
          <input
            type="file"
            hidden
            accept={SIGNATURE_IMAGE_TYPES.join(",")}
            onChange={(event) => {
              choose(event.target.files?.[0]);
              event.target.value = "";
            }}
          />
          {upload ? (
            <img className="signature__preview" src={upload.preview} alt="Signature preview" />
          ) : (
            <>
              <span>Choose an image</span>
              <span className="signature__muted">PNG, JPEG or WebP</span>
            </>
          )}
        </label>
      ) : (
        <div className="signature__pad">
          <canvas
            ref={pad}
            className="signature__canvas"
            style={{ width: PAD_WIDTH, height: PAD_HEIGHT }}
            onPointerDown={(event) => {
              if (tab !== "draw") return;
              event.currentTarget.setPointerCapture(event.pointerId);
              drawing.current = [padPoint(event)];
              setStrokes((all) => [...all, drawing.current!]);
            }}
            onPointerMove={(event) => {
              if (!drawing.current) return;
              drawing.current = [...drawing.current, padPoint(event)];
              const current = drawing.current;
              setStrokes((all) => [...all.slice(0, -1), current]);
            }}
            onPointerUp={() => (drawing.current = null)}
            onPointerCancel={() => (drawing.current = null)}
          />
          {tab === "draw" && strokes.length === 0 && <span className="signature__hint">Sign here with the mouse or pen</span>}
          {tab === "type" && !trimmed && <span className="signature__hint">Your signature appears here</span>}
          <span className="signature__baseline" />
        </div>
      )}
      {tab === "upload" ? (
        <p className="signature__muted">
          {upload ? "Click the image to choose another one." : "A transparent PNG looks best on the page."}
        </p>
      ) : (
        <div className="signature__options">
          <span>Ink</span>
          {SIGNATURE_COLORS.map((each) => (
            <button
              key={each}
              type="button"
              className={classNames("signature__swatch", color === each && "signature__swatch--active")}
              style={{ background: each }}
              aria-label={each}
              aria-pressed={color === each}
              onClick={() => setColor(each)}
            />
          ))}
          {tab === "draw" && (
            <Button variant="secondary" disabled={strokes.length === 0} onClick={() => setStrokes([])}>
              Clear
            </Button>
          )}
        </div>
      )}
      {tab === "type" && (
        <div className="signature__fonts" role="radiogroup" aria-label="Font">
          {SIGNATURE_FONTS.map((each) => (
            <label key={each} className="signature__font" style={{ fontFamily: fontStack(each) }}>
              <input type="radio" name="signature-font" aria-label={each} checked={font === each} onChange={() => setFont(each)} />
              {trimmed || "Signature"}
            </label>
          ))}
        </div>
      )}
      {error && (
        <p className="signature__error" role="alert">
          {error}
        </p>
      )}
      <div className="modal__actions">
        <Button ref={cancel} variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={!canPlace} onClick={() => void place()}>
          Place signature
        </Button>
      </div>
    </Modal>
  );
}
