// The image editor: annotations, crop and rotation over the untouched bitmap, saved in the file's
// own format at the image's own resolution. The editing itself is the session's; this draws it.
import type Konva from "konva";
import { type Ref, createRef, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { Group, Image, Layer, Rect, Stage } from "react-konva";
import { useApi } from "../../shared/client/api_context";
import { removeOnAbort } from "../../shared/client/listening";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { bakeTransform } from "./bake";
import { EXPORT_MEASURE, PIXELATE_SIZE } from "./constants";
import { CropFrame } from "./crop_frame";
import type { Shape } from "./document";
import { EditSession } from "./edit_session";
import { imageSize, newEditorStore, shownArea, shownCrop } from "./editor_state";
import { exportImage } from "./export_image";
import { isDirty } from "./history";
import { listenForInput } from "./input";
import { type ImageOpening, shownBitmap } from "./load";
import { SelectionFrame } from "./selection_frame";
import { ShapeNode, geometryOf } from "./shape_node";
import { StageCanvas } from "./stage_canvas";
import type { StageNodes } from "./stage_nodes";
import { TextBox } from "./text_box";
import { Toolbar } from "./toolbar";
import { cursorFor } from "./tools";
import { useImageLoad } from "./use_image_load";
import { rotatedSize, sizeFactor, viewportCentre } from "./view";

// Screen pixels around a thin shape where a press still picks it.
const HIT_BAND = 12;

// `opening` is the file's image already on its way in.
export default function ImageEditor({
  file,
  opening,
  onDirtyChange,
  onReadyChange,
  ref,
}: EditorProps & { opening: ImageOpening; ref: Ref<EditorHandle> }) {
  const api = useApi();
  const cropFrame = useRef<Konva.Rect>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  const [{ nodes, session, canvas }] = useState(() => {
    const nodes: StageNodes = {
      container: createRef(),
      stage: createRef(),
      content: createRef(),
      contentLayer: createRef(),
      imageNode: createRef(),
      drawingNode: createRef(),
    };
    const store = newEditorStore();
    const canvas = new StageCanvas(nodes, store);
    return { nodes, session: new EditSession(store, canvas), canvas };
  });
  const state = useSyncExternalStore(session.store.subscribe, () => session.store.state);
  const load = useImageLoad(opening, session, nodes.container, onReadyChange);

  const bitmap = load.state === "ready" ? load.bitmap : null;
  const preview = load.state === "ready" ? load.preview : null;
  const { history, tool, view, textBox, drawing } = state;
  const doc = history.present.doc;
  const dirty = isDirty(history);
  const image = imageSize(state);
  const k = sizeFactor(image);
  const showCrop = tool === "crop";
  const visible = shownArea(state);
  const fitted = rotatedSize({ width: visible.w, height: visible.h }, doc.rotation);
  const { zoom, viewport } = view;

  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);

  // Observed from the start, so that the view's size is known by the time the image is in and the
  // render that takes the image draws it.
  useEffect(() => {
    const element = nodes.container.current;
    if (!element) return;
    const effect = new AbortController();
    const observer = new ResizeObserver(() =>
      session.view({ type: "resize", viewport: { width: Math.floor(element.clientWidth), height: Math.floor(element.clientHeight) } }),
    );
    observer.observe(element);
    removeOnAbort(effect.signal, () => observer.disconnect());
    return () => effect.abort();
  }, [nodes.container, session]);

  // Only a change of what is shown refits, not a change of the window's size; before the canvas
  // draws, so that the first frame shows the fitted image.
  const hasViewport = viewport.width > 0;
  const fitKey = `${fitted.width}x${fitted.height}`;
  useLayoutEffect(() => {
    if (bitmap && hasViewport) session.fitView(1);
  }, [session, bitmap, hasViewport, fitKey]);

  useEffect(() => {
    if (!bitmap || !hasViewport) return;
    const effect = new AbortController();
    canvas.prepareStrokes(effect.signal);
    return () => effect.abort();
  }, [canvas, bitmap, hasViewport]);

  useEffect(() => {
    const effect = new AbortController();
    listenForInput(session, effect.signal);
    return () => effect.abort();
  }, [session]);

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        if (!bitmap) return undefined;
        session.finishPending(textArea.current?.value);
        // The shapes just committed are on the canvas after the next render and frame.
        await new Promise((resolve) => setTimeout(resolve, 0));
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const { present } = session.state.history;
        const started = performance.now();
        const bytes = await exportImage(nodes, bitmap, present.doc, file.name);
        // The export's own time on the page's timeline, where a benchmark or a profile finds it.
        performance.measure(EXPORT_MEASURE, { start: started });
        const result = await api.saveEditedImage<SaveResult>({ file, bytes, mode });
        if (result.file && !result.error) session.history({ type: "saved", id: present.id });
        return result;
      },
    }),
    [api, session, nodes, bitmap, file],
  );

  const onPointerDown = (event: Konva.KonvaEventObject<MouseEvent>) =>
    session.pointerDown({
      button: event.evt.button,
      clientX: event.evt.clientX,
      clientY: event.evt.clientY,
      shiftKey: event.evt.shiftKey,
      shapeId: event.target.id(),
      onCropFrame: event.target === cropFrame.current,
      onFrame: event.target.getParent()?.className === "Transformer",
      preventDefault: () => event.evt.preventDefault(),
    });

  const onWheel = (event: Konva.KonvaEventObject<WheelEvent>) => {
    event.evt.preventDefault();
    if (event.evt.ctrlKey) {
      const at = nodes.stage.current?.getPointerPosition() ?? viewportCentre(viewport);
      session.view({ type: "zoom", factor: event.evt.deltaY < 0 ? 1.1 : 1 / 1.1, at });
    } else {
      session.view({ type: "pan", by: { x: -event.evt.deltaX, y: -event.evt.deltaY } });
    }
  };

  // A moved or transformed shape's node change becomes the shape's own geometry.
  const bake = (shape: Shape, node: Konva.Node) => {
    const next = bakeTransform(shape, { x: node.x(), y: node.y(), scaleX: node.scaleX(), scaleY: node.scaleY(), rotation: node.rotation() }, image);
    node.scale({ x: 1, y: 1 });
    if (shape.type === "pen" || shape.type === "arrow") {
      node.position({ x: 0, y: 0 });
      node.rotation(0);
    }
    session.replaceShape(shape.id, next);
  };

  const listening = tool === "select" || tool === "text";
  const eventsFor = (shape: Shape) => ({
    id: shape.id,
    name: "shape",
    draggable: tool === "select",
    listening: listening && !showCrop,
    hitStrokeWidth: Math.max(HIT_BAND / zoom, "width" in shape ? shape.width : 0),
    onDragEnd: (event: Konva.KonvaEventObject<DragEvent>) => bake(shape, event.target),
    onTransformEnd: (event: Konva.KonvaEventObject<Event>) => bake(shape, event.target),
  });

  // The content and the interaction layers share one view of the image.
  const centre = viewportCentre(viewport);
  const placement = {
    x: centre.x + view.pan.x,
    y: centre.y + view.pan.y,
    offsetX: visible.x + visible.w / 2,
    offsetY: visible.y + visible.h / 2,
    rotation: doc.rotation,
    scaleX: zoom,
    scaleY: zoom,
  };
  const clipped = shownCrop(state);
  const clip = { clipX: clipped?.x, clipY: clipped?.y, clipWidth: clipped?.w, clipHeight: clipped?.h };
  const textScreen = textBox && nodes.content.current ? nodes.content.current.getAbsoluteTransform().point(textBox.shape) : null;

  return (
    <div className="editor-body">
      <Toolbar session={session} state={state} />
      {load.state === "failed" ? (
        <div className="editor-work">
          <p className="editor-work__message">{load.message}</p>
        </div>
      ) : (
        <div
          ref={nodes.container}
          className="image-canvas"
          data-ready={bitmap ? "true" : undefined}
          style={{ cursor: cursorFor(tool, state.spaceHeld, state.panning) }}
          onContextMenu={(event) => event.preventDefault()}
        >
          {bitmap && viewport.width > 0 && (
            <Stage ref={nodes.stage} width={viewport.width} height={viewport.height} onMouseDown={onPointerDown} onWheel={onWheel}>
              {/* Hit tests only where shapes are picked. */}
              <Layer ref={nodes.contentLayer} listening={listening && !showCrop}>
                <Group ref={nodes.content} {...placement} {...clip}>
                  <Image
                    ref={nodes.imageNode}
                    image={shownBitmap(bitmap, preview, zoom, window.devicePixelRatio || 1) as unknown as HTMLImageElement}
                    width={image.width}
                    height={image.height}
                    listening={false}
                  />
                  {doc.shapes.map((shape) => (
                    <ShapeNode
                      key={shape.id}
                      shape={shape}
                      bitmap={bitmap}
                      cell={PIXELATE_SIZE * k}
                      events={eventsFor(shape)}
                      hidden={textBox?.shape.id === shape.id}
                    />
                  ))}
                </Group>
              </Layer>
              {/* The shape being drawn, but a pen stroke, has a layer of its own, so that its
                  frames do not redraw the bitmap. A layer with nothing to show is hidden: the
                  engine composites every shown canvas on each frame of a stroke. */}
              <Layer listening={false} visible={!!drawing && drawing.type !== "pen"}>
                <Group {...placement} {...clip}>
                  {drawing?.type === "blur" ? (
                    <Rect
                      ref={nodes.drawingNode as Ref<Konva.Rect>}
                      {...geometryOf(drawing)}
                      fill="rgba(128,128,128,0.35)"
                      stroke="#888"
                      strokeWidth={1 / zoom}
                      dash={[4 / zoom, 4 / zoom]}
                      listening={false}
                    />
                  ) : (
                    drawing &&
                    drawing.type !== "pen" && (
                      <ShapeNode
                        nodeRef={nodes.drawingNode}
                        shape={drawing}
                        bitmap={bitmap}
                        cell={PIXELATE_SIZE * k}
                        events={{ ...eventsFor(drawing), listening: false }}
                      />
                    )
                  )}
                </Group>
              </Layer>
              <Layer visible={tool === "select" || showCrop}>
                <CropFrame
                  view={placement}
                  crop={showCrop ? state.pendingCrop : null}
                  image={image}
                  zoom={zoom}
                  frameRef={cropFrame}
                  onChange={(pendingCrop) => session.update({ pendingCrop })}
                />
                <SelectionFrame doc={doc} selected={tool === "select" ? state.selected : null} />
              </Layer>
            </Stage>
          )}
          {textBox && textScreen && (
            <TextBox
              box={textBox}
              at={textScreen}
              zoom={zoom}
              rotation={doc.rotation}
              areaRef={textArea}
              onCommit={(text) => session.tools.text.commit(text)}
            />
          )}
        </div>
      )}
    </div>
  );
}
