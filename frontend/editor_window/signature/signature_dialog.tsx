// Makes a signature image by drawing, typing or choosing a file; `onPlace` gets it once. The
// dialog is one frame (title, mode tabs, error, actions) around the shown mode's part.
import classNames from "classnames";
import { type Dispatch, type KeyboardEvent, type RefObject, useEffect, useReducer, useRef } from "react";
import { Button } from "../../shared/ui/components";
import { AlignLeftIcon, CloseIcon, PenIcon, UploadIcon } from "../../shared/ui/icons";
import { Modal } from "../modal";
import { OWN_KEYS_ATTRIBUTE } from "../utilities";
import { SIGNATURE_FONTS, faceReady, fontStack } from "./fonts";
import { PAD_HEIGHT, PAD_WIDTH, cropToPng, drawStrokes, drawTyped, renderTyped } from "./render";
import {
  canPlace,
  initialSignature,
  reduceSignature,
  SIGNATURE_COLORS,
  SIGNATURE_IMAGE_TYPES,
  type SignatureEvent,
  type SignatureMode,
  type SignatureState,
  takesImage,
  typedName,
} from "./signature_state";

const NAME_LIMIT = 80;
const PAD_TYPED_SIZE = 48;

const MODES = [
  { mode: "draw", label: "Draw", Icon: PenIcon },
  { mode: "type", label: "Type", Icon: AlignLeftIcon },
  { mode: "upload", label: "Upload", Icon: UploadIcon },
] as const;

export interface SignatureDialogProps {
  onPlace(image: Blob): void;
  onCancel(): void;
}

interface ModeProps {
  state: SignatureState;
  dispatch: Dispatch<SignatureEvent>;
}

// The image the shown mode makes; null when it comes out empty.
async function signatureImage(state: SignatureState, pad: HTMLCanvasElement | null): Promise<Blob | null> {
  if (state.mode === "upload") return state.upload!.file;
  if (state.mode === "draw") return cropToPng(pad!);
  await faceReady(state.font, 96);
  return cropToPng(await renderTyped(typedName(state), state.font, state.color));
}

export function SignatureDialog({ onPlace, onCancel }: SignatureDialogProps) {
  const [state, dispatch] = useReducer(reduceSignature, initialSignature);
  const pad = useRef<HTMLCanvasElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const { mode, upload, error } = state;
  const placeable = canPlace(state);

  useEffect(() => () => void (upload && URL.revokeObjectURL(upload.preview)), [upload]);

  const place = async () => {
    if (!placeable) return;
    dispatch({ type: "placing" });
    try {
      const image = await signatureImage(state, pad.current);
      if (image && image.size > 0) {
        dispatch({ type: "placed" });
        onPlace(image);
      } else {
        dispatch({ type: "place-failed", error: "The signature is empty" });
      }
    } catch (failure) {
      console.error("Building the signature failed:", failure);
      dispatch({ type: "place-failed", error: "The signature couldn't be created" });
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

  return (
    <Modal safeChoice={cancel} className="signature" aria-label="Add signature" onKeyDown={onKeyDown} {...{ [OWN_KEYS_ATTRIBUTE]: "" }}>
      <header className="signature__header">
        <h2 className="modal__title">Add signature</h2>
        <button type="button" className="signature__close" aria-label="Close" onClick={onCancel}>
          <CloseIcon />
        </button>
      </header>
      <ModeTabs mode={mode} onMode={(next) => dispatch({ type: "mode", mode: next })} />
      {mode === "draw" && <DrawMode state={state} dispatch={dispatch} pad={pad} />}
      {mode === "type" && <TypeMode state={state} dispatch={dispatch} pad={pad} />}
      {mode === "upload" && <UploadMode state={state} dispatch={dispatch} />}
      {error && (
        <p className="signature__error" role="alert">
          {error}
        </p>
      )}
      <div className="modal__actions">
        <Button ref={cancel} variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={!placeable} onClick={() => void place()}>
          Place signature
        </Button>
      </div>
    </Modal>
  );
}

function ModeTabs({ mode, onMode }: { mode: SignatureMode; onMode(mode: SignatureMode): void }) {
  return (
    <div className="signature__tabs" role="tablist">
      {MODES.map(({ mode: each, label, Icon }) => (
        <button
          key={each}
          type="button"
          role="tab"
          aria-selected={mode === each}
          className={classNames("signature__tab", mode === each && "signature__tab--active")}
          onClick={() => onMode(each)}
        >
          <Icon />
          {label}
        </button>
      ))}
    </div>
  );
}

// The pad drawing and typing show their signature on, with its hint until there is one.
function Pad({ pad, hint, input }: { pad: RefObject<HTMLCanvasElement | null>; hint: string | null; input?: PadInput }) {
  return (
    <div className="signature__pad">
      <canvas ref={pad} className="signature__canvas" style={{ width: PAD_WIDTH, height: PAD_HEIGHT }} {...input} />
      {hint && <span className="signature__hint">{hint}</span>}
      <span className="signature__baseline" />
    </div>
  );
}

type PadInput = Pick<React.ComponentProps<"canvas">, "onPointerDown" | "onPointerMove" | "onPointerUp" | "onPointerCancel">;

function InkOptions({ state, dispatch, children }: ModeProps & { children?: React.ReactNode }) {
  return (
    <div className="signature__options">
      <span>Ink</span>
      {SIGNATURE_COLORS.map((each) => (
        <button
          key={each}
          type="button"
          className={classNames("signature__swatch", state.color === each && "signature__swatch--active")}
          style={{ background: each }}
          aria-label={each}
          aria-pressed={state.color === each}
          onClick={() => dispatch({ type: "color", color: each })}
        />
      ))}
      {children}
    </div>
  );
}

// The pad's canvas in device pixels, cleared.
function sizedPad(canvas: HTMLCanvasElement): number {
  const factor = Math.max(2, window.devicePixelRatio || 1);
  canvas.width = PAD_WIDTH * factor;
  canvas.height = PAD_HEIGHT * factor;
  return factor;
}

function DrawMode({ state, dispatch, pad }: ModeProps & { pad: RefObject<HTMLCanvasElement | null> }) {
  const { strokes, color } = state;
  useEffect(() => {
    const canvas = pad.current;
    if (canvas) drawStrokes(canvas, strokes, color, sizedPad(canvas));
  }, [pad, strokes, color]);

  const padPoint = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return { x: ((event.clientX - box.left) * PAD_WIDTH) / box.width, y: ((event.clientY - box.top) * PAD_HEIGHT) / box.height };
  };
  const input: PadInput = {
    onPointerDown: (event) => {
      event.currentTarget.setPointerCapture(event.pointerId);
      dispatch({ type: "stroke-started", at: padPoint(event) });
    },
    onPointerMove: (event) => dispatch({ type: "stroke-moved", to: padPoint(event) }),
    onPointerUp: () => dispatch({ type: "stroke-ended" }),
    onPointerCancel: () => dispatch({ type: "stroke-ended" }),
  };
  return (
    <>
      <Pad pad={pad} hint={strokes.length === 0 ? "Sign here with the mouse or pen" : null} input={input} />
      <InkOptions state={state} dispatch={dispatch}>
        <Button variant="secondary" disabled={strokes.length === 0} onClick={() => dispatch({ type: "cleared" })}>
          Clear
        </Button>
      </InkOptions>
    </>
  );
}

function TypeMode({ state, dispatch, pad }: ModeProps & { pad: RefObject<HTMLCanvasElement | null> }) {
  const { font, color } = state;
  const trimmed = typedName(state);
  useEffect(() => {
    const canvas = pad.current;
    if (!canvas) return;
    const factor = sizedPad(canvas);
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
  }, [pad, font, color, trimmed]);

  return (
    <>
      <input
        className="signature__name"
        placeholder="Your name"
        aria-label="Your name"
        maxLength={NAME_LIMIT}
        autoFocus
        value={state.name}
        onChange={(event) => dispatch({ type: "named", name: event.target.value })}
      />
      <Pad pad={pad} hint={trimmed ? null : "Your signature appears here"} />
      <InkOptions state={state} dispatch={dispatch} />
      <div className="signature__fonts" role="radiogroup" aria-label="Font">
        {SIGNATURE_FONTS.map((each) => (
          <label key={each} className="signature__font" style={{ fontFamily: fontStack(each) }}>
            <input type="radio" name="signature-font" aria-label={each} checked={font === each} onChange={() => dispatch({ type: "font", font: each })} />
            {trimmed || "Signature"}
          </label>
        ))}
      </div>
    </>
  );
}

function UploadMode({ state, dispatch }: ModeProps) {
  const { upload } = state;
  const choose = (file: File | undefined) => {
    if (!file) return;
    if (takesImage(file)) dispatch({ type: "image-chosen", file, preview: URL.createObjectURL(file) });
    else dispatch({ type: "image-refused" });
  };
  return (
    <>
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
      <p className="signature__muted">{upload ? "Click the image to choose another one." : "A transparent PNG looks best on the page."}</p>
    </>
  );
}
