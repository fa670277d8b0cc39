// The expanded grid's tiles, drawn without React. Only the tiles near the scroller's view exist;
// each is placed on its own and keyed by its file's path: a scroll hands the tiles that leave the
// view to the files that come in, and a list change moves every tile that still shows a file to
// that file's new place, so a file added at the top shifts the tiles without loading their
// pictures again. The scroll is followed in the scroll event itself, so the tiles are in place
// before the frame that shows them; the pictures of the tiles a scroll brings in are asked for
// only once the scroll has settled, so a fast scroll fetches and decodes none of the tiles it
// passes.
import { type GridLayout, tileBox } from "../grid_layout";
import type { PageRecord } from "../records";
import { type StoredFileTileProps, TileView } from "../tiles/tile_view";

export interface GridViewInput {
  files: readonly PageRecord[];
  layout: GridLayout;
  // The scroller's visible height.
  height: number;
  tileProps(file: PageRecord, index: number): StoredFileTileProps;
}

// Rows kept ready beyond each edge of the view.
export const OVERSCAN = 2;

// How long the scroll rests before the tiles it brought in load their pictures.
export const SCROLL_SETTLE_MS = 120;

export interface GridViewOptions {
  // Starts the wait for the scroll to settle; the returned function cancels it.
  settleTimer?: (done: () => void) => () => void;
}

const settleAfterRest = (done: () => void) => {
  const timer = setTimeout(done, SCROLL_SETTLE_MS);
  return () => clearTimeout(timer);
};

interface Cell {
  element: HTMLDivElement;
  tile: TileView;
  // The path of the file it shows and that file's index, or null and -1 while it is free.
  path: string | null;
  index: number;
}

// The rows that the view at `scrollTop` shows, with the overscan, as [first, last] (empty when
// there are no rows).
export function mountedRows(layout: GridLayout, scrollTop: number, height: number): [number, number] {
  const top = layout.topOffset + layout.gap / 2;
  const first = Math.floor((scrollTop - top) / layout.rowHeight) - OVERSCAN;
  const last = Math.floor((scrollTop + height - top) / layout.rowHeight) + OVERSCAN;
  const end = layout.rows - 1;
  return [Math.min(Math.max(0, first), end), Math.min(end, last)];
}

// The height of the grid's content: the top offset and every row.
export const contentHeight = (layout: GridLayout) => layout.topOffset + layout.gap / 2 + layout.rows * layout.rowHeight;

// The file indices that the view at `scrollTop` shows, with the overscan rows, as [first, last]
// (first > last when there are no files).
function mountedIndices(layout: GridLayout, scrollTop: number, height: number): [number, number] {
  if (layout.count === 0) return [0, -1];
  const [first, last] = mountedRows(layout, scrollTop, height);
  return [first * layout.columns, Math.min(layout.count - 1, (last + 1) * layout.columns - 1)];
}

export class GridView {
  private input: GridViewInput | null = null;
  private readonly content = document.createElement("div");
  // The tiles that show files, and those free for the next files that come into view.
  private placed: Cell[] = [];
  private free: Cell[] = [];
  private readonly settleTimer: (done: () => void) => () => void;
  // Cancels the pending settle while a scroll runs.
  private cancelSettle: (() => void) | null = null;
  // Ends the view's listeners.
  private readonly life = new AbortController();

  constructor(
    private readonly scroller: HTMLElement,
    options: GridViewOptions = {},
  ) {
    this.settleTimer = options.settleTimer ?? settleAfterRest;
    this.content.className = "expanded-grid__content";
    this.content.setAttribute("role", "none");
    scroller.append(this.content);
    scroller.addEventListener("scroll", this.scrolled, { passive: true, signal: this.life.signal });
  }

  // New files, layout or tile state: every mounted tile is brought up to date.
  update(input: GridViewInput) {
    const before = this.input?.layout;
    this.input = input;
    const { layout } = input;
    const height = `${contentHeight(layout)}px`;
    if (this.content.style.height !== height) this.content.style.height = height;
    const geometryChanged =
      !before ||
      before.columns !== layout.columns ||
      before.columnWidth !== layout.columnWidth ||
      before.rowHeight !== layout.rowHeight ||
      before.topOffset !== layout.topOffset;
    // Every tile is placed again at the new sizes.
    if (geometryChanged) for (const cell of this.placed) cell.index = -1;
    this.render(true);
  }

  // Brings the tile of `index` into view, scrolling as little as it takes.
  scrollToIndex(index: number) {
    const layout = this.input?.layout;
    if (!layout) return;
    const box = tileBox(layout, index);
    const view = this.scroller;
    if (index < layout.columns) view.scrollTop = 0;
    else if (box.top < view.scrollTop) view.scrollTop = box.top;
    else if (box.top + box.height > view.scrollTop + view.clientHeight) view.scrollTop = box.top + box.height - view.clientHeight;
  }

  dispose() {
    this.cancelSettle?.();
    this.cancelSettle = null;
    this.life.abort();
    for (const cell of [...this.placed, ...this.free]) cell.tile.dispose();
    this.content.remove();
  }

  private readonly scrolled = () => {
    this.cancelSettle?.();
    this.cancelSettle = this.settleTimer(this.settled);
    this.render(false);
  };

  private readonly settled = () => {
    this.cancelSettle = null;
    for (const cell of this.placed) cell.tile.loadImage();
  };

  private createCell(): Cell {
    const element = document.createElement("div");
    element.className = "grid-cell";
    element.setAttribute("role", "none");
    this.content.append(element);
    return { element, tile: new TileView(), path: null, index: -1 };
  }

  // Each file near the view in a tile: the tile that showed it before when there is one, else a
  // free one. `all` also updates the tiles whose file stayed at its index.
  private render(all: boolean) {
    const input = this.input;
    if (!input) return;
    const { files, layout } = input;
    const [first, last] = mountedIndices(layout, this.scroller.scrollTop, input.height);
    // Each path near the view at its first index; a second record of the same path gets a tile
    // of its own.
    const wanted = new Map<string, number>();
    for (let i = first; i <= last; i++) {
      const path = files[i]!.path;
      if (!wanted.has(path)) wanted.set(path, i);
    }
    const byIndex = new Map<number, Cell>();
    // Tiles whose file left the view go to the files that came in as they are, without leaving
    // the page and entering it again.
    const spare: Cell[] = [];
    for (const cell of this.placed) {
      const index = wanted.get(cell.path!);
      if (index !== undefined && !byIndex.has(index)) byIndex.set(index, cell);
      else spare.push(cell);
    }
    const placed: Cell[] = [];
    for (let i = first; i <= last; i++) {
      const file = files[i]!;
      let cell = byIndex.get(i);
      const moved = cell?.index !== i;
      if (!cell) {
        cell = spare.pop() ?? this.free.pop() ?? this.createCell();
        cell.path = file.path;
        if (!cell.tile.root.parentNode) {
          cell.element.append(cell.tile.root);
          cell.element.hidden = false;
        }
      }
      if (moved) this.place(cell, i, layout);
      if (moved || all) cell.tile.update(input.tileProps(file, i), { holdImage: this.cancelSettle !== null });
      placed.push(cell);
    }
    for (const cell of spare) this.release(cell);
    this.placed = placed;
  }

  // A tile whose file left the view: it holds no tile element, so that no stale tile is found
  // in the page.
  private release(cell: Cell) {
    cell.path = null;
    cell.index = -1;
    cell.tile.root.remove();
    cell.element.hidden = true;
    this.free.push(cell);
  }

  private place(cell: Cell, index: number, layout: GridLayout) {
    cell.index = index;
    const box = tileBox(layout, index);
    const style = cell.element.style;
    const transform = `translate(${box.left}px, ${box.top}px)`;
    if (style.transform !== transform) style.transform = transform;
    const width = `${box.width}px`;
    if (style.width !== width) style.width = width;
    const height = `${box.height}px`;
    if (style.height !== height) style.height = height;
  }
}
