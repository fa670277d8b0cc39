// The sidebar's update check (direct channel only) with its progress line.
import { useEffect, useState } from "react";
import { UpdateIcon } from "../shared/ui/icons";
import { ListButton } from "../shared/ui/list_button";
import { isUpdateStatus, showsProgressLine, statusLifetimeMs, type UpdateStatus, updateLabel } from "./update_status";
import { useApi } from "../shared/client/api_context";
import { removeOnAbort } from "../shared/client/listening";

export function UpdateRow() {
  const api = useApi();
  // `seq` makes a repeated status start its lifetime again.
  const [status, setStatus] = useState<{ value: UpdateStatus | null; seq: number }>({ value: null, seq: 0 });
  const [percent, setPercent] = useState<number | null>(null);

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onUpdateStatus((stage: unknown) => {
        if (!isUpdateStatus(stage)) return;
        if (stage === "up-to-date" || stage === "error") setPercent(null);
        setStatus((s) => ({ value: stage, seq: s.seq + 1 }));
      }),
      api.onUpdateProgress((p: { percent?: unknown } | null) => {
        if (typeof p?.percent === "number") setPercent(p.percent);
      }),
    );
    return () => effect.abort();
  }, [api]);

  useEffect(() => {
    const lifetime = statusLifetimeMs(status.value);
    if (lifetime == null) return;
    const timer = window.setTimeout(() => setStatus((s) => ({ value: null, seq: s.seq + 1 })), lifetime);
    return () => window.clearTimeout(timer);
  }, [status]);

  const shown = status.value !== null;
  return (
    <div className="update-row">
      <ListButton
        startContent={<UpdateIcon />}
        progress={shown}
        aria-disabled={shown || undefined}
        aria-live="polite"
        onClick={() => {
          if (shown) return;
          setStatus((s) => ({ value: "checking", seq: s.seq + 1 }));
          api.checkForUpdates();
        }}
      >
        {updateLabel(status.value, percent)}
      </ListButton>
      <div className="update-row__line" aria-hidden="true">
        {showsProgressLine(status.value) &&
          (percent == null ? (
            <span className="update-row__bar update-row__bar--endless" />
          ) : (
            <span className="update-row__bar" style={{ width: `${Math.min(100, Math.max(0, percent))}%` }} />
          ))}
      </div>
    </div>
  );
}
