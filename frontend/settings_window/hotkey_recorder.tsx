// Records the key combination that opens the drop window.
import { useEffect, useRef, useState } from "react";
import { ListButton } from "../shared/ui/list_button";
import { hotkeyLabel, isSuperKey, namesForKey, recordingLabel } from "./hotkey";

export function HotkeyRecorder({
  text,
  enabled,
  onCommit,
  labelId,
}: {
  text: string;
  enabled: boolean;
  onCommit: (text: string) => void;
  labelId: string;
}) {
  const [recording, setRecording] = useState(false);
  const [names, setNames] = useState<string[]>([]);
  const box = useRef<HTMLSpanElement>(null);
  const superHeld = useRef(false);
  const recorded = useRef<string[]>([]);

  // Super is followed on every key event of the window, recording or not.
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      if (isSuperKey(e)) superHeld.current = true;
    };
    const up = (e: KeyboardEvent) => {
      if (isSuperKey(e)) superHeld.current = false;
    };
    const blur = () => (superHeld.current = false);
    const effect = new AbortController();
    const { signal } = effect;
    window.addEventListener("keydown", down, { capture: true, signal });
    window.addEventListener("keyup", up, { capture: true, signal });
    window.addEventListener("blur", blur, { signal });
    return () => effect.abort();
  }, []);

  useEffect(() => {
    if (!recording) return;
    const stop = () => {
      recorded.current = [];
      setNames([]);
      setRecording(false);
    };
    const commit = () => {
      if (recorded.current.length > 0) onCommit(recorded.current.join("+"));
      stop();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        stop();
        return;
      }
      if (e.key === "Enter") {
        e.preventDefault();
        commit();
        return;
      }
      e.preventDefault();
      const next = namesForKey(e, superHeld.current);
      if (next.length > 0) {
        recorded.current = next;
        setNames(next);
      }
    };
    const press = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) commit();
    };
    const effect = new AbortController();
    window.addEventListener("keydown", key, { signal: effect.signal });
    window.addEventListener("pointerdown", press, { capture: true, signal: effect.signal });
    return () => effect.abort();
  }, [recording, onCommit]);

  return (
    <span className="hotkey-recorder__box" ref={box}>
    <ListButton
      className="hotkey-recorder"
      active={recording}
      disabled={!enabled}
      aria-labelledby={labelId}
      aria-describedby={`${labelId}-keys`}
      aria-pressed={recording}
      onClick={() => {
        if (recording) return;
        recorded.current = [];
        setNames([]);
        setRecording(true);
      }}
    >
      <span id={`${labelId}-keys`}>{recording ? recordingLabel(names) : hotkeyLabel(text)}</span>
    </ListButton>
    </span>
  );
}
