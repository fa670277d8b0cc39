// A modal over the whole page, above every layer of the document: it opens with the focus on its
// safe choice, keeps the focus inside while open (Tab and Shift+Tab go round its controls) and
// gives the focus back to what had it when it closes.
import classNames from "classnames";
import { type HTMLAttributes, type KeyboardEvent, type RefObject, useEffect, useRef } from "react";

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

// The controls the focus goes round, in document order.
function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.matches(":disabled") && element.getClientRects().length > 0,
  );
}

interface ModalProps extends HTMLAttributes<HTMLDivElement> {
  // The control that has the focus when the modal opens.
  safeChoice: RefObject<HTMLElement | null>;
}

export function Modal({ safeChoice, className, onKeyDown, children, ...rest }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    safeChoice.current?.focus();
    // A press on the backdrop, or code focusing something under it, brings the focus back.
    const keepInside = (event: FocusEvent) => {
      const inside = box.current;
      if (inside && event.target instanceof Node && !inside.contains(event.target)) (safeChoice.current ?? inside).focus();
    };
    const opening = new AbortController();
    document.addEventListener("focusin", keepInside, { signal: opening.signal });
    return () => {
      opening.abort();
      if (opener?.isConnected) opener.focus();
    };
    // Once per opening: the modal keeps its safe choice's ref for its life.
  }, [safeChoice]);

  const goRound = (event: KeyboardEvent<HTMLDivElement>) => {
    const inside = box.current;
    if (event.key !== "Tab" || !inside) return;
    const items = focusables(inside);
    const active = document.activeElement;
    const first = items[0];
    const last = items.at(-1);
    const target = event.shiftKey ? (active === first || active === inside ? last : null) : active === last ? first : null;
    if (items.length === 0 || target) {
      event.preventDefault();
      target?.focus();
    }
  };

  return (
    <div className="modal-backdrop">
      <div
        ref={box}
        tabIndex={-1}
        className={classNames("modal", className)}
        role="dialog"
        aria-modal="true"
        onKeyDown={(event) => {
          goRound(event);
          onKeyDown?.(event);
        }}
        {...rest}
      >
        {children}
      </div>
    </div>
  );
}
