// Whether an outside drag hovers an element: set by a drag over the element (or, for a target
// that takes the drag on entering, once the page's drag presence puts the drag inside it:
// WebKitGTK fires only `dragenter` for the motion that reaches an element, and a drag resting
// there fires nothing more), cleared once the presence puts the drag elsewhere (never decided by
// a drag event's related element, which WebKitGTK leaves empty).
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

// `enabled` false keeps the flag clear (a drag-out of the page's own files runs). `onEnter`: the
// flag is set as soon as the drag enters the element, not only by a drag over the element itself
// (which a target inside it may stop).
export function useDragOver<T extends Element>(enabled = true, onEnter = true): DragOver<T> {
  const presence = useDragPresence();
  const element = useRef<T | null>(null);
  const [isDragOver, setIsDragOver] = useState(false);
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;

  useEffect(
    () =>
      presence.subscribe(() => {
        const over = presence.isOver(element.current);
        if (!over) setIsDragOver(false);
        else if (onEnter && enabledRef.current) setIsDragOver(true);
      }),
    [presence, onEnter],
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
