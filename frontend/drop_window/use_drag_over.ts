// Whether an outside drag hovers an element: set by a drag over the element itself, cleared once
// the page's drag presence says the drag is no longer inside it (never decided by a drag event's
// related element, which WebKitGTK leaves empty).
import { createContext, type DragEvent, useCallback, useContext, useEffect, useRef, useState } from "react";
import type { DragPresence } from "./drag_presence";

const DragPresenceContext = createContext<DragPresence | null>(null);

export const DragPresenceProvider = DragPresenceContext.Provider;

export function useDragPresence(): DragPresence {
  const presence = useContext(DragPresenceContext);
  if (!presence) throw new Error("useDragPresence outside a DragPresenceProvider");
  return presence;
}

export interface DragOver<T extends Element> {
  // Set on the element whose hover this tracks.
  ref(element: T | null): void;
  isDragOver: boolean;
  // Takes the drag (without it the element refuses the drop) and marks the element hovered.
  onDragOver(event: DragEvent): void;
  resetDrag(): void;
}

// `enabled` false keeps the flag clear (a drag-out of the page's own files runs).
export function useDragOver<T extends Element>(enabled = true): DragOver<T> {
  const presence = useDragPresence();
  const element = useRef<T | null>(null);
  const [isDragOver, setIsDragOver] = useState(false);

  useEffect(
    () =>
      presence.subscribe(() => {
        if (!presence.isOver(element.current)) setIsDragOver(false);
      }),
    [presence],
  );
  useEffect(() => {
    if (!enabled) setIsDragOver(false);
  }, [enabled]);

  const ref = useCallback((el: T | null) => {
    element.current = el;
  }, []);
  const onDragOver = useCallback(
    (event: DragEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (enabled) setIsDragOver(true);
    },
    [enabled],
  );
  const resetDrag = useCallback(() => setIsDragOver(false), []);

  return { ref, isDragOver, onDragOver, resetDrag };
}
