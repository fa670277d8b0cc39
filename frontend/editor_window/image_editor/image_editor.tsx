// The image editor: annotations, crop and rotation over the untouched bitmap, saved in the file's
// own format at the image's own resolution.
import type Konva from "konva";
import { type Ref, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useReducer, useRef, useState } from "react";
import { Group, Image, Layer, Rect, Stage, Transformer } from "react-konva";
import { useApi } from "../../shared/client/api_context";
import type { EditorHandle, EditorProps, SaveMode, SaveResult } from "../contract";
import { OWN_KEYS_ATTRIBUTE, isTypingTarget, shortcutKey } from "../utilities";
import { bakeTransform } from "./bake";
import { COLOR_PRESETS, DEFAULT_STROKE_WIDTH, EXPORT_MEASURE, HIGHLIGHTER_OPACITY, HIGHLIGHTER_WIDTH_FACTOR, PIXELATE_SIZE, STROKE_CANVAS_DELAY_MS, TEXT_FONT } from "./constants";
import { type EditDocument, type Rect as Box, type PenShape, type Shape, type TextShape, newShapeId } from "./document";
import { encodeCanvas, exportPlacement, formatOf, whiteUnderneath } from "./encode";
import {
  addRotation,
  appliedCrop,
  clampToImage,
  isShortArrow,
  isTooSmall,
  keepInside,
  sameRect,
  snap45,
  spannedRect,
  wholeImage,
} from "./geometry";
import { INITIAL_HISTORY, historyReducer, isDirty } from "./history";
import { LiveStroke, StrokeCanvas, screenBoxOf } from "./live_stroke";
import { type ImageOpening, type Preview, isTooLarge, makePreview, shownBitmap } from "./load";
import { ShapeNode, geometryOf } from "./shape_node";
import { TOOL_KEYS, type Tool, cursorFor } from "./tools";
import { Toolbar } from "./toolbar";
import { type Point, type Size, fitZoom, rotatedSize, sizeFactor, zoomAbout } from "./view";

type Load = { state: "loading" } | { state: "ready"; bitmap: ImageBitmap; preview: Preview | null } | { state: "failed"; message: string };

interface TextBox {
  shape: TextShape;
  isNew: boolean;
}

interface Drag {
  start: Point;
  shape: Shape | null;
}

interface LiveDrawing {
  stroke: LiveStroke;
  toScreen: Konva.Transform;
}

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
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [history, dispatch] = useReducer(historyReducer, INITIAL_HISTORY);
  const [tool, setTool] = useState<Tool>("pen");
  const [color, setColor] = useState<string>(COLOR_PRESETS[0]);
  const [width, setWidth] = useState(DEFAULT_STROKE_WIDTH);
  const [selected, setSelected] = useState<string | null>(null);
  const [drawing, setDrawing] = useState<Shape | null>(null);
  const [pendingCrop, setPendingCrop] = useState<Box | null>(null);
  const [textBox, setTextBox] = useState<TextBox | null>(null);
  const [spaceHeld, setSpaceHeld] = useState(false);
  const [panning, setPanning] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [viewport, setViewport] = useState<Size>({ width: 0, height: 0 });

  const container = useRef<HTMLDivElement>(null);
  const stage = useRef<Konva.Stage>(null);
  const content = useRef<Konva.Group>(null);
  const contentLayer = useRef<Konva.Layer>(null);
  const imageNode = useRef<Konva.Image>(null);
  const drawingNode = useRef<Konva.Shape>(null);
  const transformer = useRef<Konva.Transformer>(null);
  const cropNode = useRef<Konva.Rect>(null);
  const cropTransformer = useRef<Konva.Transformer>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  const drag = useRef<Drag | null>(null);
  const live = useRef<LiveDrawing | null>(null);
  const strokeCanvas = useRef<StrokeCanvas | null>(null);

  const bitmap = load.state === "ready" ? load.bitmap : null;
  const preview = load.state === "ready" ? load.preview : null;
  const doc = history.present.doc;
  const dirty = isDirty(history);
  const image: Size = bitmap ? { width: bitmap.width, height: bitmap.height } : { width: 1, height: 1 };
  const k = sizeFactor(image);
  const showCrop = tool === "crop";
  const visible: Box = doc.crop && !showCrop ? doc.crop : wholeImage(image);
  const fitted = rotatedSize({ width: visible.w, height: visible.h }, doc.rotation);
  const centre: Point = { x: viewport.width / 2, y: viewport.height / 2 };

  // The bitmap itself is the opening's to release; the view-sized copy is the editor's.
  useEffect(() => {
    let live = true;
    let copy: Preview | null = null;
    const open = async () => {
      const decoded = await opening.bitmap;
      if (!live) return;
      if (isTooLarge(decoded.width, decoded.height)) {
        setLoad({ state: "failed", message: "This image is too large to edit" });
        return;
      }
      setLoad({ state: "ready", bitmap: decoded, preview: null });
      onReadyChange(true);
      // The first paint draws the bitmap itself; the copy, whose making reads every pixel of the
      // image, comes after it.
      await nextPaint();
      if (!live) return;
      const element = container.current;
      copy = await makePreview(decoded, { width: element?.clientWidth ?? 0, height: element?.clientHeight ?? 0 });
      if (!live) return copy?.bitmap.close();
      if (copy) setLoad({ state: "ready", bitmap: decoded, preview: copy });
    };
    open().catch((error: unknown) => {
      if (!live) return;
      console.error("Image editor load failed:", error);
      setLoad({ state: "failed", message: "This image can't be opened" });
    });
    return () => {
      live = false;
      copy?.bitmap.close();
      onReadyChange(false);
    };
  }, [opening, onReadyChange]);

  useEffect(() => onDirtyChange(dirty), [dirty, onDirtyChange]);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    const observer = new ResizeObserver(() =>
      setViewport({ width: Math.floor(element.clientWidth), height: Math.floor(element.clientHeight) }),
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [bitmap]);

  // Only a change of what is shown refits, not a change of the window's size; before the canvas
  // draws, so that the first frame shows the fitted image.
  const hasViewport = viewport.width > 0;
  const fitKey = `${fitted.width}x${fitted.height}`;
  useLayoutEffect(() => {
    if (!bitmap || !hasViewport) return;
    setZoom(Math.min(1, fitZoom(viewport, { width: visible.w, height: visible.h }, doc.rotation)));
    setPan({ x: 0, y: 0 });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bitmap, hasViewport, fitKey]);

  // The live strokes' canvas, set up over the stage a moment after the image is on screen, so that
  // neither the first paint nor the frames after it wait for its setting up; a stroke begun sooner
  // makes it at once.
  const takeStrokeCanvas = (element: HTMLElement) => (strokeCanvas.current ??= new StrokeCanvas(element));
  useEffect(() => {
    const element = container.current;
    if (!bitmap || !hasViewport || !element) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let shown = true;
    void nextPaint().then(() => {
      if (shown) timer = setTimeout(() => takeStrokeCanvas(element), STROKE_CANVAS_DELAY_MS);
    });
    return () => {
      shown = false;
      clearTimeout(timer);
      strokeCanvas.current?.remove();
      strokeCanvas.current = null;
    };
  }, [bitmap, hasViewport]);

  const change = useCallback((update: (doc: EditDocument) => EditDocument) => dispatch({ type: "change", update }), []);
  const replaceShape = (id: string, next: Shape | null) =>
    change((d) => ({ ...d, shapes: next ? d.shapes.map((s) => (s.id === id ? next : s)) : d.shapes.filter((s) => s.id !== id) }));

  const chooseTool = (next: Tool) => {
    if (textBox) return;
    setSelected(null);
    dropDrawing();
    setPendingCrop(next === "crop" ? (doc.crop ?? wholeImage(image)) : null);
    setPan({ x: 0, y: 0 });
    setTool(next);
  };

  const applyCrop = () => {
    const crop = appliedCrop(pendingCrop, image);
    change((d) => (sameRect(d.crop, crop) ? d : { ...d, crop }));
    setPendingCrop(null);
    setTool("select");
  };
  const cancelCrop = () => {
    setPendingCrop(null);
    setTool("select");
  };

  const commitText = (box: TextBox, text: string) => {
    setTextBox(null);
    const blank = text.trim() === "";
    if (box.isNew) {
      if (!blank) change((d) => ({ ...d, shapes: [...d.shapes, { ...box.shape, text }] }));
    } else if (blank) replaceShape(box.shape.id, null);
    else if (text !== box.shape.text) replaceShape(box.shape.id, { ...box.shape, text });
  };

  const zoomBy = (factor: number, at: Point = centre) => {
    const next = zoomAbout(zoom, pan, factor, at, centre);
    setZoom(next.zoom);
    setPan(next.pan);
  };
  const fit = () => {
    setZoom(fitZoom(viewport, { width: visible.w, height: visible.h }, doc.rotation));
    setPan({ x: 0, y: 0 });
  };
  const undo = () => {
    setSelected(null);
    dispatch({ type: "undo" });
  };
  const redo = () => {
    setSelected(null);
    dispatch({ type: "redo" });
  };
  const deleteSelected = () => {
    if (!selected) return;
    replaceShape(selected, null);
    setSelected(null);
  };
  const recolor = (next: string) => {
    setColor(next);
    const shape = doc.shapes.find((s) => s.id === selected);
    if (shape && shape.type !== "blur") replaceShape(shape.id, { ...shape, color: next });
  };

  const imagePoint = (): Point | null => {
    const pointer = stage.current?.getPointerPosition();
    const group = content.current;
    if (!pointer || !group) return null;
    return group.getAbsoluteTransform().copy().invert().point(pointer);
  };

  const startShape = (at: Point, target: Konva.Node) => {
    const id = newShapeId();
    const stroke = { color, width: width * k };
    switch (tool) {
      case "select": {
        const shapeId = target.id();
        setSelected(doc.shapes.some((s) => s.id === shapeId) ? shapeId : null);
        return null;
      }
      case "pen":
        return { id, type: "pen", points: [at.x, at.y], ...stroke, opacity: 1 } as Shape;
      case "highlighter":
        return {
          id,
          type: "pen",
          points: [at.x, at.y],
          color,
          width: width * k * HIGHLIGHTER_WIDTH_FACTOR,
          opacity: HIGHLIGHTER_OPACITY,
          composite: "multiply",
        } as Shape;
      case "arrow":
        return { id, type: "arrow", points: [at.x, at.y, at.x, at.y], ...stroke } as Shape;
      case "rect":
        return { id, type: "rect", x: at.x, y: at.y, w: 0, h: 0, rotation: 0, ...stroke } as Shape;
      case "ellipse":
        return { id, type: "ellipse", x: at.x, y: at.y, rx: 0, ry: 0, rotation: 0, ...stroke } as Shape;
      case "blur":
        return { id, type: "blur", x: at.x, y: at.y, w: 0, h: 0 } as Shape;
      case "text": {
        const existing = doc.shapes.find((s) => s.id === target.id() && s.type === "text") as TextShape | undefined;
        const shape: TextShape = existing ?? {
          id,
          type: "text",
          x: at.x,
          y: at.y,
          text: "",
          fontSize: Math.max(12, Math.round(6 * width * k)),
          color,
          rotation: 0,
        };
        setTextBox({ shape, isNew: !existing });
        return null;
      }
      case "crop":
        setPendingCrop({ x: at.x, y: at.y, w: 0, h: 0 });
        return null;
    }
  };

  const extend = (shape: Shape, start: Point, at: Point, shift: boolean): Shape => {
    switch (shape.type) {
      case "pen":
        return { ...shape, points: [...shape.points, at.x, at.y] };
      case "arrow": {
        const end = shift ? snap45(start, at) : at;
        return { ...shape, points: [start.x, start.y, end.x, end.y] };
      }
      case "rect":
        return { ...shape, ...spannedRect(start, at, shift) };
      case "ellipse": {
        const r = spannedRect(start, at, shift);
        return { ...shape, x: r.x + r.w / 2, y: r.y + r.h / 2, rx: r.w / 2, ry: r.h / 2 };
      }
      case "blur":
        return { ...shape, ...spannedRect(start, at, false) };
      case "text":
        return shape;
    }
  };

  const finish = (shape: Shape): Shape | null => {
    switch (shape.type) {
      case "pen": {
        const [x = 0, y = 0] = shape.points;
        return shape.points.length === 2 ? { ...shape, points: [x, y, x + 0.01, y] } : shape;
      }
      case "arrow":
        return isShortArrow(shape.points) ? null : shape;
      case "rect":
        return isTooSmall(shape) ? null : shape;
      case "ellipse":
        return shape.rx * 2 < 2 || shape.ry * 2 < 2 ? null : shape;
      case "blur": {
        const rect = clampToImage(shape, image);
        return rect && !isTooSmall(rect) ? { ...shape, ...rect } : null;
      }
      case "text":
        return null;
    }
  };

  // A pen stroke draws on the live canvas while it is made.
  const startLiveStroke = (shape: PenShape, at: Point) => {
    const element = container.current;
    const group = content.current;
    if (!element || !group) return;
    const toScreen = group.getAbsoluteTransform().copy();
    const style = { color: shape.color, width: shape.width * zoom, opacity: shape.opacity, multiply: shape.composite === "multiply" };
    const clipBox = shownCrop ? screenBoxOf(toScreen, shownCrop) : null;
    live.current = { stroke: new LiveStroke(takeStrokeCanvas(element), style, viewport, window.devicePixelRatio || 1, clipBox), toScreen };
    live.current.stroke.add(toScreen.point(at));
  };

  // The live stroke stays until the content layer has drawn the finished one in its place.
  const endLiveStroke = (kept: boolean) => {
    const ended = live.current;
    live.current = null;
    const layer = contentLayer.current;
    if (!ended) return;
    if (!kept || !layer) return ended.stroke.dispose();
    layer.on("draw.live-stroke", () => {
      layer.off("draw.live-stroke");
      ended.stroke.dispose();
    });
  };

  const dropDrawing = () => {
    drag.current = null;
    setDrawing(null);
    endLiveStroke(false);
  };

  const onPointerDown = (event: Konva.KonvaEventObject<MouseEvent>) => {
    if (!bitmap) return;
    const { button, clientX, clientY } = event.evt;
    if (button === 1 || spaceHeld) {
      event.evt.preventDefault();
      startPan(clientX, clientY);
      return;
    }
    if (button !== 0 || textBox) return;
    if (event.target.getParent()?.className === "Transformer") return;
    // The pending crop itself is dragged by its node.
    if (tool === "crop" && event.target === cropNode.current) return;
    const at = imagePoint();
    if (!at) return;
    // The text box about to open keeps the focus.
    if (tool === "text") event.evt.preventDefault();
    const shape = startShape(at, event.target);
    drag.current = { start: at, shape };
    if (shape) setDrawing(shape);
    if (shape?.type === "pen") startLiveStroke(shape, at);
  };

  const startPan = (x: number, y: number) => {
    setPanning(true);
    let last = { x, y };
    const move = (event: MouseEvent) => {
      const dx = event.clientX - last.x;
      const dy = event.clientY - last.y;
      last = { x: event.clientX, y: event.clientY };
      setPan((p) => ({ x: p.x + dx, y: p.y + dy }));
    };
    const up = () => {
      setPanning(false);
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  // The release is heard on the whole window, so a drag that ends outside the canvas finishes.
  const latest = useRef({ extend, finish, change, endLiveStroke, pendingCrop, doc, image, tool });
  useEffect(() => {
    latest.current = { extend, finish, change, endLiveStroke, pendingCrop, doc, image, tool };
  });
  useEffect(() => {
    const move = (event: MouseEvent) => {
      const current = drag.current;
      if (!current) return;
      stage.current?.setPointersPositions(event);
      const at = imagePoint();
      if (!at) return;
      if (current.shape) {
        // Straight onto the node: only its layer redraws, not the editor.
        current.shape = latest.current.extend(current.shape, current.start, at, event.shiftKey);
        if (live.current) live.current.stroke.add(live.current.toScreen.point(at));
        else drawingNode.current?.setAttrs(geometryOf(current.shape));
      } else if (latest.current.tool === "crop" && latest.current.pendingCrop) {
        setPendingCrop(spannedRect(current.start, at, event.shiftKey));
      }
    };
    const up = () => {
      const current = drag.current;
      if (!current) return;
      drag.current = null;
      const { finish: done, change: commit, endLiveStroke: endLive, pendingCrop: crop, doc: d, image: size, tool: t } = latest.current;
      if (current.shape) {
        const shape = done(current.shape);
        setDrawing(null);
        if (shape) commit((doc) => ({ ...doc, shapes: [...doc.shapes, shape] }));
        endLive(!!shape);
      } else if (t === "crop" && crop && isTooSmall(crop)) {
        setPendingCrop(d.crop ?? wholeImage(size));
      }
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, []);

  const onWheel = (event: Konva.KonvaEventObject<WheelEvent>) => {
    event.evt.preventDefault();
    if (event.evt.ctrlKey) {
      const pointer = stage.current?.getPointerPosition() ?? centre;
      zoomBy(event.evt.deltaY < 0 ? 1.1 : 1 / 1.1, pointer);
    } else {
      setPan((p) => ({ x: p.x - event.evt.deltaX, y: p.y - event.evt.deltaY }));
    }
  };

  const keys = useRef<(event: KeyboardEvent) => void>(() => {});
  keys.current = (event: KeyboardEvent) => {
    if (isTypingTarget(event.target) || textBox) return;
    const key = shortcutKey(event);
    if (event.ctrlKey) {
      const actions: Record<string, () => void> = {
        z: event.shiftKey ? redo : undo,
        y: redo,
        "0": fit,
        "1": () => {
          setZoom(1);
          setPan({ x: 0, y: 0 });
        },
        "=": () => zoomBy(1.25),
        "+": () => zoomBy(1.25),
        "-": () => zoomBy(0.8),
      };
      const action = actions[key];
      if (action) {
        event.preventDefault();
        action();
      }
      return;
    }
    if (event.altKey) return;
    if (key === " ") {
      event.preventDefault();
      setSpaceHeld(true);
    } else if (key === "enter" && tool === "crop") {
      applyCrop();
    } else if (key === "escape") {
      if (tool === "crop") cancelCrop();
      else if (selected) setSelected(null);
      else if (drawing) dropDrawing();
      else return;
      event.preventDefault();
    } else if ((key === "delete" || key === "backspace") && selected) {
      deleteSelected();
    } else if (bitmap && TOOL_KEYS[key]) {
      chooseTool(TOOL_KEYS[key]);
    }
  };
  useEffect(() => {
    const down = (event: KeyboardEvent) => keys.current(event);
    const up = (event: KeyboardEvent) => {
      if (event.key === " ") setSpaceHeld(false);
    };
    document.addEventListener("keydown", down);
    document.addEventListener("keyup", up);
    return () => {
      document.removeEventListener("keydown", down);
      document.removeEventListener("keyup", up);
    };
  }, []);

  useEffect(() => {
    const node = selected && tool === "select" ? stage.current?.findOne(`#${selected}`) : undefined;
    const shape = doc.shapes.find((s) => s.id === selected);
    const frame = transformer.current;
    if (!frame) return;
    frame.nodes(node ? [node] : []);
    frame.rotateEnabled(shape?.type !== "blur");
    frame.keepRatio(shape?.type === "text");
    frame.enabledAnchors(
      shape?.type === "text"
        ? ["top-left", "top-right", "bottom-left", "bottom-right"]
        : ["top-left", "top-center", "top-right", "middle-right", "middle-left", "bottom-left", "bottom-center", "bottom-right"],
    );
  }, [selected, tool, doc]);

  useEffect(() => {
    cropTransformer.current?.nodes(showCrop && cropNode.current ? [cropNode.current] : []);
  }, [showCrop, pendingCrop]);

  useEffect(() => {
    const area = textArea.current;
    if (!area) return;
    area.focus();
    area.select();
  }, [textBox]);

  const bake = (shape: Shape, node: Konva.Node) => {
    const next = bakeTransform(shape, { x: node.x(), y: node.y(), scaleX: node.scaleX(), scaleY: node.scaleY(), rotation: node.rotation() }, image);
    node.scale({ x: 1, y: 1 });
    if (shape.type === "pen" || shape.type === "arrow") {
      node.position({ x: 0, y: 0 });
      node.rotation(0);
    }
    replaceShape(shape.id, next);
  };

  // The content layer drawn once at the image's own resolution, the group placed so that the
  // crop, turned, fills the canvas; the view's placement is put back after.
  const exportImage = async (): Promise<Uint8Array> => {
    const group = content.current;
    const layer = contentLayer.current;
    if (!bitmap || !group || !layer) throw new Error("The image isn't loaded");
    const saved = group.getAttrs();
    const kept = { x: saved.x, y: saved.y, offsetX: saved.offsetX, offsetY: saved.offsetY, rotation: saved.rotation, scaleX: saved.scaleX, scaleY: saved.scaleY, clipWidth: saved.clipWidth, clipHeight: saved.clipHeight };
    const placement = exportPlacement(doc.crop ?? wholeImage(image), doc.rotation);
    const node = imageNode.current;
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
    const format = formatOf(file.name);
    if (format === "jpeg") whiteUnderneath(render);
    return encodeCanvas(render, format);
  };

  const state = useRef({ textBox, tool, history, exportImage, commitText, applyCrop });
  useEffect(() => {
    state.current = { textBox, tool, history, exportImage, commitText, applyCrop };
  });

  useImperativeHandle(
    ref,
    () => ({
      async save(mode: SaveMode): Promise<SaveResult | undefined> {
        if (!bitmap) return undefined;
        const before = state.current;
        if (before.textBox) before.commitText(before.textBox, textArea.current?.value ?? before.textBox.shape.text);
        if (before.tool === "crop") before.applyCrop();
        await new Promise((resolve) => setTimeout(resolve, 0));
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const now = state.current;
        const id = now.history.present.id;
        const started = performance.now();
        const bytes = await now.exportImage();
        // The export's own time on the page's timeline, where a benchmark or a profile finds it.
        performance.measure(EXPORT_MEASURE, { start: started });
        const result = await api.saveEditedImage<SaveResult>({ file, bytes, mode });
        if (result.file && !result.error) dispatch({ type: "saved", id });
        return result;
      },
    }),
    [api, bitmap, file],
  );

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
  const view = {
    x: centre.x + pan.x,
    y: centre.y + pan.y,
    offsetX: visible.x + visible.w / 2,
    offsetY: visible.y + visible.h / 2,
    rotation: doc.rotation,
    scaleX: zoom,
    scaleY: zoom,
  };
  const shownCrop = doc.crop && !showCrop ? doc.crop : null;
  const clip = { clipX: shownCrop?.x, clipY: shownCrop?.y, clipWidth: shownCrop?.w, clipHeight: shownCrop?.h };
  const overlay = pendingCrop && showCrop ? pendingCrop : null;
  const textScreen = textBox && content.current ? content.current.getAbsoluteTransform().point(textBox.shape) : null;

  return (
    <div className="editor-body">
      <Toolbar
        loaded={!!bitmap}
        tool={tool}
        color={color}
        width={width}
        zoom={zoom}
        canUndo={history.past.length > 0}
        canRedo={history.future.length > 0}
        hasSelection={!!selected}
        onTool={chooseTool}
        onColor={recolor}
        onWidth={setWidth}
        onApplyCrop={applyCrop}
        onResetCrop={() => setPendingCrop(wholeImage(image))}
        onCancelCrop={cancelCrop}
        onUndo={undo}
        onRedo={redo}
        onDelete={deleteSelected}
        onRotate={(degrees) => change((d) => ({ ...d, rotation: addRotation(d.rotation, degrees) }))}
        onZoom={(factor) => zoomBy(factor)}
        onFit={fit}
      />
      {load.state === "failed" ? (
        <div className="editor-work">
          <p className="editor-work__message">{load.message}</p>
        </div>
      ) : (
        <div
          ref={container}
          className="image-canvas"
          data-ready={bitmap ? "true" : undefined}
          style={{ cursor: cursorFor(tool, spaceHeld, panning) }}
          onContextMenu={(event) => event.preventDefault()}
        >
          {bitmap && viewport.width > 0 && (
            <Stage ref={stage} width={viewport.width} height={viewport.height} onMouseDown={onPointerDown} onWheel={onWheel}>
              {/* Hit tests only where shapes are picked. */}
              <Layer ref={contentLayer} listening={listening && !showCrop}>
                <Group
                  ref={content}
                  {...view}
                  {...clip}
                >
                  <Image
                    ref={imageNode}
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
                <Group {...view} {...clip}>
                  {drawing?.type === "blur" ? (
                    <Rect
                      ref={drawingNode as Ref<Konva.Rect>}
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
                        nodeRef={drawingNode}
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
                <Group
                  {...view}
                >
                  {overlay && <CropShade crop={overlay} image={image} />}
                  {overlay && (
                    <Rect
                      ref={cropNode}
                      x={overlay.x}
                      y={overlay.y}
                      width={overlay.w}
                      height={overlay.h}
                      stroke="#ffffff"
                      strokeWidth={1.5 / zoom}
                      dash={[6 / zoom, 4 / zoom]}
                      draggable
                      onDragMove={(event) => {
                        const node = event.target;
                        const kept = keepInside({ x: node.x(), y: node.y(), w: overlay.w, h: overlay.h }, image);
                        node.position({ x: kept.x, y: kept.y });
                      }}
                      onDragEnd={(event) => setPendingCrop(keepInside({ x: event.target.x(), y: event.target.y(), w: overlay.w, h: overlay.h }, image))}
                      onTransformEnd={(event) => {
                        const node = event.target;
                        const next = clampToImage(
                          { x: node.x(), y: node.y(), w: overlay.w * node.scaleX(), h: overlay.h * node.scaleY() },
                          image,
                        );
                        node.scale({ x: 1, y: 1 });
                        setPendingCrop(next ?? { ...overlay });
                      }}
                    />
                  )}
                </Group>
                <Transformer ref={cropTransformer} rotateEnabled={false} keepRatio={false} flipEnabled={false} ignoreStroke />
                <Transformer ref={transformer} flipEnabled={false} ignoreStroke />
              </Layer>
            </Stage>
          )}
          {textBox && textScreen && (
            <textarea
              ref={textArea}
              className="image-canvas__text-box"
              {...{ [OWN_KEYS_ATTRIBUTE]: "" }}
              aria-label="Text"
              defaultValue={textBox.shape.text}
              style={{
                left: textScreen.x,
                top: textScreen.y,
                fontSize: textBox.shape.fontSize * zoom,
                lineHeight: 1,
                fontFamily: TEXT_FONT,
                color: textBox.shape.color,
                transform: `rotate(${doc.rotation + textBox.shape.rotation}deg)`,
              }}
              onInput={(event) => growToFit(event.currentTarget, textBox.shape.fontSize * zoom)}
              onBlur={(event) => commitText(textBox, event.currentTarget.value)}
              onKeyDown={(event) => {
                event.stopPropagation();
                if (event.key === "Escape" || (event.key === "Enter" && event.ctrlKey)) {
                  event.preventDefault();
                  event.currentTarget.blur();
                }
              }}
            />
          )}
        </div>
      )}
    </div>
  );
}

// After the frame that shows what was rendered before the call.
function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

function growToFit(area: HTMLTextAreaElement, fontSize: number) {
  area.style.height = "0";
  area.style.height = `${area.scrollHeight}px`;
  area.style.width = "0";
  area.style.width = `${Math.max(area.scrollWidth + fontSize / 2, fontSize * 2)}px`;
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
