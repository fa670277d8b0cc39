// The part of a rendered signature that holds ink, with a margin, clipped to the canvas.
export const INK_ALPHA_THRESHOLD = 8;
export const INK_MARGIN = 6;

export interface Pixels {
  width: number;
  height: number;
  data: ArrayLike<number>;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function inkBox(pixels: Pixels): Box | null {
  const { width, height, data } = pixels;
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if ((data[(y * width + x) * 4 + 3] ?? 0) <= INK_ALPHA_THRESHOLD) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) return null;
  const x = Math.max(0, left - INK_MARGIN);
  const y = Math.max(0, top - INK_MARGIN);
  return {
    x,
    y,
    w: Math.min(width, right + 1 + INK_MARGIN) - x,
    h: Math.min(height, bottom + 1 + INK_MARGIN) - y,
  };
}
