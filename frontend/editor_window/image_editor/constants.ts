export const COLOR_PRESETS = ["#ff3b30", "#ffcc00", "#34c759", "#007aff", "#000000", "#ffffff"] as const;
export const STROKE_WIDTHS = [2, 4, 8, 16] as const;
export const DEFAULT_STROKE_WIDTH = 4;
export const HIGHLIGHTER_OPACITY = 0.35;
export const HIGHLIGHTER_WIDTH_FACTOR = 3;
export const PIXELATE_SIZE = 12;
// Image pixels: smaller drags make no shape.
export const MIN_DRAG = 2;
export const HISTORY_LIMIT = 100;
export const EDITOR_MAX_IMAGE_SIDE_PX = 16384;
export const EDITOR_MAX_IMAGE_PIXELS = 268435456;
export const JPEG_QUALITY = 0.92;
export const WEBP_QUALITY = 0.9;
export const TEXT_FONT = "Arial, Helvetica, sans-serif";
export const MIN_ZOOM = 0.02;
export const MAX_ZOOM = 16;
export const FIT_MARGIN = 48;
// The name of each save's export time on the page's performance timeline.
export const EXPORT_MEASURE = "image export";
// How long after the image's first paint the live strokes' canvas is set up.
export const STROKE_CANVAS_DELAY_MS = 250;
