// The editor's canvas on screen as the session sees it: image points under the pointer, and the
// shape being drawn shown straight on its node, or for a pen stroke on the live strokes' canvas.
import type Konva from "konva";
import { removeOnAbort } from "../../shared/client/listening";
import { STROKE_CANVAS_DELAY_MS } from "./constants";
import type { Shape } from "./document";
import type { Canvas, WindowPointer } from "./edit_session";
import { type EditorStore, shownCrop } from "./editor_state";
import { LiveStroke, StrokeCanvas, screenBoxOf } from "./live_stroke";
import { geometryOf } from "./shape_node";
import { type StageNodes, nextPaint } from "./stage_nodes";
import type { Point } from "./view";

const LIVE_STROKE_DRAWN = "draw.live-stroke";

export class StageCanvas implements Canvas {
  private strokes: StrokeCanvas | null = null;
  private live: { stroke: LiveStroke; toScreen: Konva.Transform } | null = null;

  constructor(
    private readonly nodes: StageNodes,
    private readonly store: EditorStore,
  ) {}

  imagePoint(pointer: WindowPointer): Point | null {
    const stage = this.nodes.stage.current;
    const group = this.nodes.content.current;
    if (!stage || !group) return null;
    stage.setPointersPositions(pointer);
    const at = stage.getPointerPosition();
    return at && group.getAbsoluteTransform().copy().invert().point(at);
  }

  beginSketch(shape: Shape, at: Point): void {
    const element = this.nodes.container.current;
    const group = this.nodes.content.current;
    if (shape.type !== "pen" || !element || !group) return;
    const state = this.store.state;
    const { zoom, viewport } = state.view;
    const toScreen = group.getAbsoluteTransform().copy();
    const style = { color: shape.color, width: shape.width * zoom, opacity: shape.opacity, multiply: shape.composite === "multiply" };
    const crop = shownCrop(state);
    const clipBox = crop ? screenBoxOf(toScreen, crop) : null;
    this.live = { stroke: new LiveStroke(this.takeStrokes(element), style, viewport, window.devicePixelRatio || 1, clipBox), toScreen };
    this.live.stroke.add(toScreen.point(at));
  }

  // Straight onto the node: only its layer redraws, not the editor.
  extendSketch(shape: Shape, at: Point): void {
    if (this.live) this.live.stroke.add(this.live.toScreen.point(at));
    else this.nodes.drawingNode.current?.setAttrs(geometryOf(shape));
  }

  // A kept live stroke stays until the content layer has drawn the finished one in its place.
  endSketch(kept: boolean): void {
    const ended = this.live;
    this.live = null;
    const layer = this.nodes.contentLayer.current;
    if (!ended) return;
    if (!kept || !layer) return ended.stroke.dispose();
    const drawn = new AbortController();
    layer.on(LIVE_STROKE_DRAWN, () => drawn.abort());
    removeOnAbort(drawn.signal, () => layer.off(LIVE_STROKE_DRAWN), () => ended.stroke.dispose());
  }

  // The live strokes' canvas, set up a moment after the image is on screen, so that neither the
  // first paint nor the frames after it wait for its setting up; a stroke begun sooner makes it
  // at once. It goes when `signal` ends.
  prepareStrokes(signal: AbortSignal): void {
    const element = this.nodes.container.current;
    if (!element) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void nextPaint().then(() => {
      if (!signal.aborted) timer = setTimeout(() => this.takeStrokes(element), STROKE_CANVAS_DELAY_MS);
    });
    removeOnAbort(
      signal,
      () => clearTimeout(timer),
      () => {
        this.strokes?.remove();
        this.strokes = null;
      },
    );
  }

  private takeStrokes(element: HTMLElement): StrokeCanvas {
    return (this.strokes ??= new StrokeCanvas(element));
  }
}
