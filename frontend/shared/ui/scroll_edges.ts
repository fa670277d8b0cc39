// Marks a scrolling element with "data-more-below" while content lies below its visible part, so
// that its style can fade that edge (the pages hide scroll bars).
import { type RefObject, useEffect } from "react";
import { removeOnAbort } from "../client/listening";

export function markMoreBelow(element: HTMLElement): void {
  const more = element.scrollTop + element.clientHeight < element.scrollHeight - 1;
  element.toggleAttribute("data-more-below", more);
}

// `content` names what the element shows: a new value measures again.
export function useScrollEdges(ref: RefObject<HTMLElement | null>, content: unknown): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const effect = new AbortController();
    const measure = () => markMoreBelow(element);
    element.addEventListener("scroll", measure, { passive: true, signal: effect.signal });
    const resized = new ResizeObserver(measure);
    resized.observe(element);
    for (const child of element.children) resized.observe(child);
    removeOnAbort(effect.signal, () => resized.disconnect());
    measure();
    return () => effect.abort();
  }, [ref, content]);
}
