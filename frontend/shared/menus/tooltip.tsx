// A tip above an icon button that keeps 8 px from the window's left and right edges.
import { type CSSProperties, type ReactNode, useLayoutEffect, useRef, useState } from "react";

const EDGE = 8;

export function Tooltip({ text, children }: { text: string; children: ReactNode }) {
  const tip = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(false);
  const [shift, setShift] = useState(0);

  useLayoutEffect(() => {
    if (!visible) return;
    // Measured after the next frame, once the tip is laid out where it is centred.
    const frame = requestAnimationFrame(() => {
      const rect = tip.current?.getBoundingClientRect();
      if (!rect) return;
      const width = document.documentElement.clientWidth;
      if (rect.left < EDGE) setShift(EDGE - rect.left);
      else if (rect.right > width - EDGE) setShift(width - EDGE - rect.right);
    });
    return () => cancelAnimationFrame(frame);
  }, [visible]);

  return (
    <span
      className="tooltip"
      onPointerEnter={() => setVisible(true)}
      onPointerLeave={() => {
        setVisible(false);
        setShift(0);
      }}
    >
      {children}
      <span
        ref={tip}
        className="tooltip__tip"
        aria-hidden="true"
        data-visible={visible ? "" : undefined}
        style={{ "--tooltip-shift": `${shift}px` } as CSSProperties}
      >
        {text}
      </span>
    </span>
  );
}
