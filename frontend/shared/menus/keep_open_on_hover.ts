// The native side holds a sub-menu open while the pointer is over it: entering the page cancels
// the close that leaving it schedules.
import { useEffect } from "react";
import { useApi } from "../client/api_context";
import type { SendMethod } from "../client/facade";

export function useKeepOpenOnHover(cancelClose: SendMethod, scheduleClose: SendMethod): void {
  const api = useApi();
  useEffect(() => {
    const effect = new AbortController();
    const body = document.body;
    body.addEventListener("pointerenter", () => api[cancelClose](), { signal: effect.signal });
    body.addEventListener("pointerleave", () => api[scheduleClose](), { signal: effect.signal });
    return () => effect.abort();
  }, [api, cancelClose, scheduleClose]);
}
