// The pending crop: the image darkened around it and its frame, which is moved and resized by
// hand, always inside the image.
import type Konva from "konva";
import { type Ref, type RefObject, useEffect, useRef } from "react";
import { Group, Rect, Transformer } from "react-konva";
import type { Rect as Box } from "./document";
import { clampToImage, keepInside } from "./geometry";
import type { Size } from "./view";

interface CropFrameProps {
  // The view's placement of the image.
  view: Konva.NodeConfig;
  // Null when the crop tool is not active.
  crop: Box | null;
  image: Size;
  zoom: number;
  frameRef: RefObject<Konva.Rect | null>;
  onChange(crop: Box): void;
}

export function CropFrame({ view, crop, image, zoom, frameRef, onChange }: CropFrameProps) {
  const handles = useRef<Konva.Transformer>(null);
  useEffect(() => {
    handles.current?.nodes(crop && frameRef.current ? [frameRef.current] : []);
  }, [crop, frameRef]);
  return (
    <>
      <Group {...view}>
        {crop && <CropShade crop={crop} image={image} />}
        {crop && (
          <Rect
            ref={frameRef as Ref<Konva.Rect>}
            x={crop.x}
            y={crop.y}
            width={crop.w}
            height={crop.h}
            stroke="#ffffff"
            strokeWidth={1.5 / zoom}
            dash={[6 / zoom, 4 / zoom]}
            draggable
            onDragMove={(event) => {
              const node = event.target;
              const kept = keepInside({ x: node.x(), y: node.y(), w: crop.w, h: crop.h }, image);
              node.position({ x: kept.x, y: kept.y });
            }}
            onDragEnd={(event) => onChange(keepInside({ x: event.target.x(), y: event.target.y(), w: crop.w, h: crop.h }, image))}
            onTransformEnd={(event) => {
              const node = event.target;
              const next = clampToImage({ x: node.x(), y: node.y(), w: crop.w * node.scaleX(), h: crop.h * node.scaleY() }, image);
              node.scale({ x: 1, y: 1 });
              onChange(next ?? { ...crop });
            }}
          />
        )}
      </Group>
      <Transformer ref={handles} rotateEnabled={false} keepRatio={false} flipEnabled={false} ignoreStroke />
    </>
  );
}

// Darkens the image around the pending crop.
function CropShade({ crop, image }: { crop: Box; image: Size }) {
  const fill = "rgba(0,0,0,0.5)";
  return (
    <>
      <Rect x={0} y={0} width={image.width} height={crop.y} fill={fill} listening={false} />
      <Rect x={0} y={crop.y + crop.h} width={image.width} height={image.height - crop.y - crop.h} fill={fill} listening={false} />
      <Rect x={0} y={crop.y} width={crop.x} height={crop.h} fill={fill} listening={false} />
      <Rect x={crop.x + crop.w} y={crop.y} width={image.width - crop.x - crop.w} height={crop.h} fill={fill} listening={false} />
    </>
  );
}
