// The box a text is typed in, over the canvas where the text goes; it keeps every key, even the
// save keys, to itself, and commits when it loses the focus (Escape and Ctrl+Enter take it away).
import { type Ref, type RefObject, useEffect } from "react";
import { OWN_KEYS_ATTRIBUTE } from "../utilities";
import { TEXT_FONT } from "./constants";
import type { TextBox as Box } from "./editor_state";
import type { Point } from "./view";

interface TextBoxProps {
  box: Box;
  // The text's place on screen.
  at: Point;
  zoom: number;
  // The view's rotation.
  rotation: number;
  areaRef: RefObject<HTMLTextAreaElement | null>;
  onCommit(text: string): void;
}

export function TextBox({ box, at, zoom, rotation, areaRef, onCommit }: TextBoxProps) {
  const fontSize = box.shape.fontSize * zoom;
  useEffect(() => {
    const area = areaRef.current;
    area?.focus();
    area?.select();
  }, [box, areaRef]);
  return (
    <textarea
      ref={areaRef as Ref<HTMLTextAreaElement>}
      className="image-canvas__text-box"
      {...{ [OWN_KEYS_ATTRIBUTE]: "" }}
      aria-label="Text"
      defaultValue={box.shape.text}
      style={{
        left: at.x,
        top: at.y,
        fontSize,
        lineHeight: 1,
        fontFamily: TEXT_FONT,
        color: box.shape.color,
        transform: `rotate(${rotation + box.shape.rotation}deg)`,
      }}
      onInput={(event) => growToFit(event.currentTarget, fontSize)}
      onBlur={(event) => onCommit(event.currentTarget.value)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Escape" || (event.key === "Enter" && event.ctrlKey)) {
          event.preventDefault();
          event.currentTarget.blur();
        }
      }}
    />
  );
}

function growToFit(area: HTMLTextAreaElement, fontSize: number) {
  area.style.height = "0";
  area.style.height = `${area.scrollHeight}px`;
  area.style.width = "0";
  area.style.width = `${Math.max(area.scrollWidth + fontSize / 2, fontSize * 2)}px`;
}
