// The toast: a pill that reports a job, and the card it expands into.
import { useEffect, useRef, useState } from "react";
import { Button, RoundButton } from "../shared/ui/components";
import { CheckIcon, CloseIcon, ErrorIcon, FolderIcon } from "../shared/ui/icons";
import {
  applyToastPayload,
  cardTexts,
  closeDelayMs,
  initialToastState,
  offersFolder,
  pillLabel,
  type ToastLayout,
  type ToastPhase,
  type ToastState,
  toastSize,
} from "./toast_state";
import "./toast.css";
import { useApi } from "../shared/client/api_context";
import { removeOnAbort } from "../shared/client/listening";

// The window grows before the card is drawn: wait for its first resize, at most this long.
const EXPAND_WAIT_MS = 100;

const RING_RADIUS = 20;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

function Ring({ progress }: { progress: number }) {
  const clamped = Math.min(100, Math.max(0, progress));
  return (
    <svg className="toast__ring" viewBox="0 0 48 48" role="progressbar" aria-valuenow={clamped} aria-valuemin={0} aria-valuemax={100} aria-label="Progress">
      <circle className="toast__ring-track" cx="24" cy="24" r={RING_RADIUS} />
      <circle
        className="toast__ring-arc"
        cx="24"
        cy="24"
        r={RING_RADIUS}
        strokeDasharray={RING_LENGTH}
        strokeDashoffset={RING_LENGTH * (1 - clamped / 100)}
      />
    </svg>
  );
}

function Status({ state }: { state: ToastState }) {
  if (state.state === "done") {
    return (
      <span className="toast__mark toast__mark--done">
        <CheckIcon />
      </span>
    );
  }
  if (state.state === "error") {
    return (
      <span className="toast__mark toast__mark--error">
        <ErrorIcon />
      </span>
    );
  }
  return <Ring progress={state.progress} />;
}

export function Toast() {
  const api = useApi();
  const [state, setState] = useState<ToastState>(initialToastState);
  const [layout, setLayout] = useState<ToastLayout>("collapsed");
  const stateRef = useRef(state);
  const closeTimer = useRef<number | undefined>(undefined);
  // Ends a pending expansion early; set while one waits for the window to grow.
  const cancelExpand = useRef<(() => void) | null>(null);

  useEffect(() => {
    const stopTimer = () => {
      window.clearTimeout(closeTimer.current);
      closeTimer.current = undefined;
    };
    const startTimer = (phase: ToastPhase) => {
      stopTimer();
      closeTimer.current = window.setTimeout(() => {
        closeTimer.current = undefined;
        api.toastClose();
      }, closeDelayMs(phase));
    };
    const page = new AbortController();
    removeOnAbort(
      page.signal,
      api.onUpdateToastState((payload: Partial<ToastState>) => {
        const step = applyToastPayload(stateRef.current, payload ?? {});
        if (step.collapse) {
          cancelExpand.current?.();
          setLayout("collapsed");
        }
        stateRef.current = step.state;
        setState(step.state);
        if (step.timer === "restart") startTimer(step.state.state);
        else if (step.timer === "stop") stopTimer();
      }),
      stopTimer,
      () => cancelExpand.current?.(),
    );
    return () => page.abort();
  }, [api]);

  const expand = () => {
    if (cancelExpand.current) return;
    const waiting = new AbortController();
    const done = (grow: boolean) => {
      waiting.abort();
      cancelExpand.current = null;
      if (grow) setLayout("expanded");
    };
    window.addEventListener("resize", () => done(true), { signal: waiting.signal });
    const timer = window.setTimeout(() => done(true), EXPAND_WAIT_MS);
    removeOnAbort(waiting.signal, () => window.clearTimeout(timer));
    cancelExpand.current = () => done(false);
    api.toastSetExpanded(true);
  };

  const collapse = () => {
    setLayout("collapsed");
    requestAnimationFrame(() => api.toastSetExpanded(false));
  };

  const size = toastSize(layout, state.state);
  const style = { width: size.width, height: size.height };

  if (layout === "collapsed") {
    return (
      <main className="toast" aria-label="Progress of the last job" aria-live="polite">
        <button type="button" className="toast__pill" style={style} onClick={expand} aria-label={`${pillLabel(state)}, show details`}>
          <span className={`toast__icon toast__icon--${state.state}`}>
            {state.state === "progress" ? <Ring progress={state.progress} /> : state.state === "done" ? <CheckIcon /> : <ErrorIcon />}
          </span>
          <span className="toast__pill-label">{pillLabel(state)}</span>
        </button>
      </main>
    );
  }

  const texts = cardTexts(state);
  return (
    <main className="toast" aria-label="Progress of the last job" aria-live="polite">
      <div className="toast__card" style={style}>
        <div className="toast__top">
          <button type="button" className="toast__text" onClick={collapse} aria-label={`${texts.title}, hide details`}>
            <span className={`toast__title toast__title--${state.state}`}>{texts.title}</span>
            {texts.subtitle && <span className="toast__subtitle">{texts.subtitle}</span>}
          </button>
          <span className="toast__status">
            <Status state={state} />
          </span>
        </div>
        <div className="toast__separator" />
        <div className="toast__actions">
          {state.state !== "done" && (
            <RoundButton className="toast__dismiss" title="Dismiss" aria-label="Dismiss" onClick={() => api.toastClose()}>
              <CloseIcon />
            </RoundButton>
          )}
          {offersFolder(state) && (
            <Button variant="secondary" className="toast__open" startContent={<FolderIcon />} onClick={() => api.toastOpenFolder()}>
              Open folder
            </Button>
          )}
        </div>
      </div>
    </main>
  );
}
