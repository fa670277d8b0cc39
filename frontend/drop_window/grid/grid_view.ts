// The expanded grid's rows, drawn without React. A pool of row elements, each with a tile per
// column, is moved under the scroller's view: a row that scrolls out hands its tiles to the row
// that scrolls in, and only the tiles whose file changed are touched. The scroll is followed
// in the scroll event itself, so the rows are in place before the frame that shows them; the
// pictures of the tiles a scroll brings in are asked for only once the scroll has settled, so a
// fast scroll fetches and decodes none of the tiles it passes.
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
}

interface RowSlot {
  element: HTMLDivElement;
  cells: Cell[];
  // The grid row it shows, or -1.
  row: number;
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

export class GridView {
  private input: GridViewInput | null = null;
  private readonly content = document.createElement("div");
  private slots: RowSlot[] = [];
  private columns = 0;
  private readonly settleTimer: (done: () => void) => () => void;
  // Cancels the pending settle while a scroll runs.
  private cancelSettle: (() => void) | null = null;

  constructor(
    private readonly scroller: HTMLElement,
    options: GridViewOptions = {},
  ) {
    this.settleTimer = options.settleTimer ?? settleAfterRest;
    this.content.className = "expanded-grid__content";
    this.content.setAttribute("role", "none");
    scroller.append(this.content);
    scroller.addEventListener("scroll", this.scrolled, { passive: true });
  }

  // New files, layout or tile state: every mounted tile is brought up to date.
  update(input: GridViewInput) {
    const before = this.input?.layout;
    this.input = input;
    const { layout } = input;
    const height = `${contentHeight(layout)}px`;
    if (this.content.style.height !== height) this.content.style.height = height;
    // Enough rows that no two rows mounted at once share one.
    const slotCount = Math.ceil(input.height / Math.max(1, layout.rowHeight)) + 2 * OVERSCAN + 2;
    const geometryChanged =
      !before ||
      before.columns !== layout.columns ||
      before.columnWidth !== layout.columnWidth ||
      before.rowHeight !== layout.rowHeight ||
      before.topOffset !== layout.topOffset;
    if (geometryChanged || slotCount !== this.slots.length) this.rebuild(slotCount, layout);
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
    this.scroller.removeEventListener("scroll", this.scrolled);
    for (const slot of this.slots) for (const cell of slot.cells) cell.tile.dispose();
    this.content.remove();
  }

  private readonly scrolled = () => {
    this.cancelSettle?.();
    this.cancelSettle = this.settleTimer(this.settled);
    this.render(false);
  };

  private readonly settled = () => {
    this.cancelSettle = null;
    for (const slot of this.slots) for (const cell of slot.cells) if (slot.row >= 0) cell.tile.loadImage();
  };

  private rebuild(slotCount: number, layout: GridLayout) {
    for (const slot of this.slots) for (const cell of slot.cells) cell.tile.dispose();
    this.columns = layout.columns;
    this.slots = Array.from({ length: slotCount }, () => {
      const element = document.createElement("div");
      element.className = "grid-row";
      element.setAttribute("role", "none");
      element.style.height = `${layout.rowHeight}px`;
      element.hidden = true;
      const cells = Array.from({ length: layout.columns }, (_, column) => {
        const cell = document.createElement("div");
        cell.className = "grid-cell";
        cell.setAttribute("role", "none");
        const box = tileBox(layout, column);
        Object.assign(cell.style, { left: `${box.left}px`, width: `${box.width}px`, height: `${box.height}px` });
        cell.hidden = true;
        return { element: cell, tile: new TileView() };
      });
      element.append(...cells.map((c) => c.element));
      return { element, cells, row: -1 };
    });
    this.content.replaceChildren(...this.slots.map((s) => s.element));
  }

  // Each mounted row in its slot; `all` also updates the rows that stayed where they were.
  private render(all: boolean) {
    const input = this.input;
    if (!input || this.slots.length === 0) return;
    const [first, last] = mountedRows(input.layout, this.scroller.scrollTop, input.height);
    const wanted = new Map<RowSlot, number>();
    for (let row = first; row <= last; row++) wanted.set(this.slots[row % this.slots.length]!, row);
    for (const slot of this.slots) {
      const row = wanted.get(slot) ?? -1;
      if (row === slot.row && !all) continue;
      if (row !== slot.row) {
        slot.row = row;
        slot.element.hidden = row < 0;
        if (row >= 0) slot.element.style.transform = `translateY(${tileBox(input.layout, row * this.columns).top}px)`;
      }
      for (let column = 0; column < slot.cells.length; column++) {
        const cell = slot.cells[column]!;
        const index = row * this.columns + column;
        const file = row >= 0 ? input.files[index] : undefined;
        // A cell without a file holds no tile, so that no stale tile is found in the page.
        if (!file) {
          if (cell.tile.root.parentNode) {
            cell.tile.root.remove();
            cell.element.hidden = true;
          }
          continue;
        }
        cell.tile.update(input.tileProps(file, index), { holdImage: this.cancelSettle !== null });
        if (!cell.tile.root.parentNode) {
          cell.element.append(cell.tile.root);
          cell.element.hidden = false;
        }
      }
    }
  }
}
