// The native side holds a sub-menu open while the pointer is over it: entering the page cancels
// the close that leaving it schedules.
import { useEffect } from "react";
import type { SendMethod } from "../client/facade";

export function useKeepOpenOnHover(cancelClose: SendMethod, scheduleClose: SendMethod): void {
  useEffect(() => {
    const api = window.electronAPI;
    const body = document.body;
    const enter = () => api[cancelClose]();
    const leave = () => api[scheduleClose]();
    body.addEventListener("pointerenter", enter);
    body.addEventListener("pointerleave", leave);
    return () => {
      body.removeEventListener("pointerenter", enter);
      body.removeEventListener("pointerleave", leave);
    };
  }, [cancelClose, scheduleClose]);
}
