// The saved image: the content layer drawn once at the image's own resolution, the group placed
// so that the crop, turned, fills the canvas; the view's placement is put back after.
import type { EditDocument } from "./document";
import { encodeCanvas, exportPlacement, formatOf, whiteUnderneath } from "./encode";
import { wholeImage } from "./geometry";
import type { StageNodes } from "./stage_nodes";

export async function exportImage(nodes: StageNodes, bitmap: ImageBitmap, doc: EditDocument, fileName: string): Promise<Uint8Array> {
  const group = nodes.content.current;
  const layer = nodes.contentLayer.current;
  if (!group || !layer) throw new Error("The image isn't loaded");
  const saved = group.getAttrs();
  const kept = {
    x: saved.x,
    y: saved.y,
    offsetX: saved.offsetX,
    offsetY: saved.offsetY,
    rotation: saved.rotation,
    scaleX: saved.scaleX,
    scaleY: saved.scaleY,
    clipWidth: saved.clipWidth,
    clipHeight: saved.clipHeight,
  };
  const placement = exportPlacement(doc.crop ?? wholeImage(bitmap), doc.rotation);
  const node = nodes.imageNode.current;
  const onScreen = node?.image();
  group.setAttrs({ ...placement.group, scaleX: 1, scaleY: 1, clipWidth: undefined, clipHeight: undefined });
  // The saved pixels come from the full bitmap, whatever the view draws.
  node?.image(bitmap as unknown as HTMLImageElement);
  let render: HTMLCanvasElement;
  try {
    render = layer.toCanvas({ x: 0, y: 0, ...placement.size, pixelRatio: 1 }) as HTMLCanvasElement;
  } finally {
    group.setAttrs(kept);
    node?.image(onScreen);
  }
  const format = formatOf(fileName);
  if (format === "jpeg") whiteUnderneath(render);
  return encodeCanvas(render, format);
}
