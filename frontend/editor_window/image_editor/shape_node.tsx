// One shape of the document as a canvas node.
import type Konva from "konva";
import { type Ref, useEffect, useRef } from "react";
import { Arrow, Ellipse, Image, Line, Rect, Text } from "react-konva";
import KonvaLib from "konva";
import { TEXT_FONT } from "./constants";
import type { BlurShape, Shape } from "./document";

export interface NodeEvents {
  id: string;
  name: string;
  draggable: boolean;
  listening: boolean;
  hitStrokeWidth: number;
  onDragEnd(event: Konva.KonvaEventObject<DragEvent>): void;
  onTransformEnd(event: Konva.KonvaEventObject<Event>): void;
}

// The attributes a drag changes: a shape being drawn takes them straight onto its node, without a
// render per pointer move.
export function geometryOf(shape: Shape): Konva.NodeConfig {
  switch (shape.type) {
    case "pen":
    case "arrow":
      return { points: shape.points };
    case "rect":
    case "blur":
      return { x: shape.x, y: shape.y, width: shape.w, height: shape.h };
    case "ellipse":
      return { x: shape.x, y: shape.y, radiusX: shape.rx, radiusY: shape.ry };
    case "text":
      return { x: shape.x, y: shape.y };
  }
}

function BlurNode({ shape, bitmap, cell, events }: { shape: BlurShape; bitmap: ImageBitmap; cell: number; events: NodeEvents }) {
  const node = useRef<Konva.Image>(null);
  useEffect(() => {
    const image = node.current;
    image?.cache({ pixelRatio: 1 });
    return () => void image?.clearCache();
  }, [shape.x, shape.y, shape.w, shape.h, bitmap, cell]);
  return (
    <Image
      ref={node}
      {...events}
      image={bitmap as unknown as HTMLImageElement}
      x={shape.x}
      y={shape.y}
      width={shape.w}
      height={shape.h}
      crop={{ x: shape.x, y: shape.y, width: shape.w, height: shape.h }}
      filters={[KonvaLib.Filters.Pixelate]}
      pixelSize={cell}
    />
  );
}

export function ShapeNode({
  shape,
  bitmap,
  cell,
  events,
  hidden,
  nodeRef,
}: {
  shape: Shape;
  bitmap: ImageBitmap;
  cell: number;
  events: NodeEvents;
  hidden?: boolean;
  nodeRef?: Ref<Konva.Shape>;
}) {
  switch (shape.type) {
    case "pen":
      return (
        <Line
          ref={nodeRef as Ref<Konva.Line>}
          {...events}
          {...geometryOf(shape)}
          stroke={shape.color}
          strokeWidth={shape.width}
          opacity={shape.opacity}
          globalCompositeOperation={shape.composite ?? "source-over"}
          tension={0.5}
          lineCap="round"
          lineJoin="round"
        />
      );
    case "arrow":
      return (
        <Arrow
          ref={nodeRef as Ref<Konva.Arrow>}
          {...events}
          {...geometryOf(shape)}
          stroke={shape.color}
          fill={shape.color}
          strokeWidth={shape.width}
          pointerLength={shape.width * 4}
          pointerWidth={shape.width * 4}
          lineCap="round"
          lineJoin="round"
        />
      );
    case "rect":
      return (
        <Rect
          ref={nodeRef as Ref<Konva.Rect>}
          {...events}
          {...geometryOf(shape)}
          rotation={shape.rotation}
          stroke={shape.color}
          strokeWidth={shape.width}
        />
      );
    case "ellipse":
      return (
        <Ellipse
          ref={nodeRef as Ref<Konva.Ellipse>}
          {...events}
          {...geometryOf(shape)}
          rotation={shape.rotation}
          stroke={shape.color}
          strokeWidth={shape.width}
        />
      );
    case "text":
      return (
        <Text
          {...events}
          visible={!hidden}
          x={shape.x}
          y={shape.y}
          text={shape.text}
          fontSize={shape.fontSize}
          fontFamily={TEXT_FONT}
          lineHeight={1}
          fill={shape.color}
          rotation={shape.rotation}
        />
      );
    case "blur":
      return <BlurNode shape={shape} bitmap={bitmap} cell={cell} events={events} />;
  }
}
