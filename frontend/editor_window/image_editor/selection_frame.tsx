// The frame around the selected shape, with the handles its kind allows: a pixelated area does
// not turn, a text keeps its proportions. Set again at each change of the document, which may
// have moved the shape.
import type Konva from "konva";
import { useEffect, useRef } from "react";
import { Transformer } from "react-konva";
import type { EditDocument } from "./document";

const CORNERS = ["top-left", "top-right", "bottom-left", "bottom-right"];
const ALL_HANDLES = ["top-left", "top-center", "top-right", "middle-right", "middle-left", "bottom-left", "bottom-center", "bottom-right"];

// `selected` is null while the select tool is not active.
export function SelectionFrame({ doc, selected }: { doc: EditDocument; selected: string | null }) {
  const frame = useRef<Konva.Transformer>(null);
  useEffect(() => {
    const handles = frame.current;
    if (!handles) return;
    const node = selected ? handles.getStage()?.findOne(`#${selected}`) : undefined;
    const shape = doc.shapes.find((s) => s.id === selected);
    handles.nodes(node ? [node] : []);
    handles.rotateEnabled(shape?.type !== "blur");
    handles.keepRatio(shape?.type === "text");
    handles.enabledAnchors(shape?.type === "text" ? CORNERS : ALL_HANDLES);
  }, [doc, selected]);
  return <Transformer ref={frame} flipEnabled={false} ignoreStroke />;
}
