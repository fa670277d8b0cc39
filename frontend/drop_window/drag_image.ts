// The picture the native side shows under the pointer while shelf files are dragged out: up to
// four preview cards fanned out, the first on top.

const CARD_W = 100;
const CARD_H = 72;
const TILT = (6 * Math.PI) / 180;
export const MAX_CARDS = 4;

export interface CardPlacement {
  // Degrees, clockwise.
  angle: number;
  // Pixels right of the canvas centre.
  shift: number;
}

export interface DragImageLayout {
  width: number;
  height: number;
  // Card i of the files in order; drawn from the last back to the first.
  cards: CardPlacement[];
}

function fanSize(n: number): { width: number; height: number } {
  const w = CARD_W * Math.cos(TILT) + CARD_H * Math.sin(TILT);
  const h = CARD_W * Math.sin(TILT) + CARD_H * Math.cos(TILT);
  return { width: Math.ceil(w + 15 * (n - 1) + 30), height: Math.ceil(h + 30) };
}

// `fan` keeps the fanned size for one card too (a drag of the grid's selection).
export function dragImageLayout(files: number, fan: boolean): DragImageLayout {
  const n = Math.max(1, Math.min(MAX_CARDS, files));
  const size = n === 1 && !fan ? { width: 134, height: 106 } : fanSize(n);
  const cards: CardPlacement[] = [];
  for (let i = 0; i < n; i++) {
    const k = n === 1 ? 0 : i - Math.floor((n - 1) / 2);
    cards.push({ angle: (6 * k) / Math.max(1, n - 1), shift: 15 * k });
  }
  return { ...size, cards };
}

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function drawDragImage(
  canvas: HTMLCanvasElement,
  layout: DragImageLayout,
  previews: readonly (CanvasImageSource & { width: number; height: number } | null)[],
  emptyFill: string,
): void {
  canvas.width = layout.width;
  canvas.height = layout.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  for (let i = layout.cards.length - 1; i >= 0; i--) {
    const card = layout.cards[i]!;
    ctx.save();
    ctx.translate(layout.width / 2 + card.shift, layout.height / 2);
    ctx.rotate((card.angle * Math.PI) / 180);
    ctx.fillStyle = "#323232";
    roundedRect(ctx, -52, -38, 104, 76, 6);
    ctx.fill();
    roundedRect(ctx, -CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H, 4);
    ctx.clip();
    const image = previews[i];
    if (image && image.width > 0 && image.height > 0) {
      const scale = Math.max(CARD_W / image.width, CARD_H / image.height);
      const w = image.width * scale;
      const h = image.height * scale;
      ctx.drawImage(image, -w / 2, -h / 2, w, h);
    } else {
      ctx.fillStyle = emptyFill;
      ctx.fillRect(-CARD_W / 2, -CARD_H / 2, CARD_W, CARD_H);
    }
    ctx.restore();
  }
}

// Fetches a preview and decodes it, so the canvas stays readable; none on any failure.
export async function loadUntaintedImage(address: string | null): Promise<ImageBitmap | null> {
  if (!address) return null;
  try {
    const response = await fetch(address);
    if (!response.ok) return null;
    return await createImageBitmap(await response.blob());
  } catch {
    return null;
  }
}

function toPng(canvas: HTMLCanvasElement): Promise<Uint8Array | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => {
        if (!blob) return resolve(null);
        blob.arrayBuffer().then(
          (buffer) => resolve(new Uint8Array(buffer)),
          () => resolve(null),
        );
      }, "image/png");
    } catch (err) {
      console.error("Drag icon canvas export failed:", err);
      resolve(null);
    }
  });
}

// The canvas's PNG bytes, or those of a plain card when the canvas gives none.
export async function canvasToDragBuffer(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const png = await toPng(canvas);
  if (png && png.length > 0) return png;
  const fallback = document.createElement("canvas");
  fallback.width = 128;
  fallback.height = 96;
  const ctx = fallback.getContext("2d");
  if (ctx) {
    ctx.fillStyle = "#323232";
    roundedRect(ctx, 8, 8, 112, 80, 6);
    ctx.fill();
  }
  return (await toPng(fallback)) ?? new Uint8Array();
}

export async function renderDragImage(
  addresses: readonly (string | null)[],
  files: number,
  fan: boolean,
  load: (address: string | null) => Promise<ImageBitmap | null> = loadUntaintedImage,
): Promise<{ png: Uint8Array; width: number; height: number }> {
  const layout = dragImageLayout(files, fan);
  const previews = await Promise.all(layout.cards.map((_, i) => load(addresses[i] ?? null)));
  const canvas = document.createElement("canvas");
  drawDragImage(canvas, layout, previews, fan ? "#444" : "#555");
  for (const p of previews) p?.close();
  return { png: await canvasToDragBuffer(canvas), width: layout.width, height: layout.height };
}
