// Whether an outside drag hovers an element, kept right when the drag ends without its events.
import { type DragEvent, useCallback, useEffect, useState } from "react";

export interface DragOver {
  isDragOver: boolean;
  onDragOver(event: DragEvent): void;
  onDragLeave(event: DragEvent): void;
  resetDrag(): void;
}

// `enabled` false keeps the flag clear on drag over (a drag-out of the page's own files runs).
export function useDragOver(enabled = true): DragOver {
  const [isDragOver, setIsDragOver] = useState(false);
  const resetDrag = useCallback(() => setIsDragOver(false), []);

  useEffect(() => {
    const clear = () => setIsDragOver(false);
    const left = (event: globalThis.DragEvent) => {
      if (event.relatedTarget === null) clear();
    };
    document.addEventListener("dragend", clear);
    document.addEventListener("drop", clear);
    document.addEventListener("dragleave", left, true);
    return () => {
      document.removeEventListener("dragend", clear);
      document.removeEventListener("drop", clear);
      document.removeEventListener("dragleave", left, true);
    };
  }, []);

  const onDragOver = useCallback(
    (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (enabled) setIsDragOver(true);
    },
    [enabled],
  );

  const onDragLeave = useCallback((event: DragEvent) => {
    const to = event.relatedTarget as Node | null;
    if (to && event.currentTarget.contains(to)) return;
    setIsDragOver(false);
  }, []);

  return { isDragOver, onDragOver, onDragLeave, resetDrag };
}
