// The expanded grid's geometry: columns from the width, and the sizes of rows and tiles.

export const COLUMN_TARGET_WIDTH = 136;
export const IMAGE_ASPECT = 135 / 92;

const fit = (width: number, target: number) => Math.min(5, Math.max(3, Math.floor(width / target)));

// Up to the reference width 3 to 5 columns; above it the reference tile width stays and every
// further step adds a column.
export function gridColumnCount(width: number, reference: number, target: number): number {
  if (width <= reference) return fit(width, target);
  const base = fit(reference, target);
  const step = Math.floor(reference / base);
  return Math.max(base, Math.floor(width / step));
}

export interface GridMetrics {
  gap: number;
  padding: number;
  caption: number;
  topOffset: number;
}

export function gridMetrics(fontSize: number): GridMetrics {
  return {
    gap: Math.round(0.25 * fontSize),
    padding: Math.round(0.375 * fontSize),
    caption: Math.round(2.75 * fontSize),
    topOffset: Math.round(3.75 * fontSize),
  };
}

export interface GridLayout extends GridMetrics {
  count: number;
  columns: number;
  columnWidth: number;
  rowHeight: number;
  rows: number;
  tileHeight: number;
  width: number;
}

export function gridLayout(
  count: number,
  width: number,
  pageWidth: number,
  metrics: GridMetrics,
  referenceWidth: number,
): GridLayout {
  const outside = Math.max(0, pageWidth - width);
  const columns = gridColumnCount(width, referenceWidth - outside, COLUMN_TARGET_WIDTH);
  const columnWidth = Math.floor(width / columns);
  const imageHeight = (columnWidth - 2 * metrics.padding) / IMAGE_ASPECT;
  const tileHeight = Math.round(imageHeight + 2 * metrics.padding + metrics.caption);
  return {
    ...metrics,
    count,
    columns,
    columnWidth,
    tileHeight,
    rowHeight: tileHeight + metrics.gap,
    rows: Math.ceil(count / columns),
    width,
  };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Where the tile of `index` lies in the grid's content (the top offset included).
export function tileBox(layout: GridLayout, index: number): Box {
  const row = Math.floor(index / layout.columns);
  const column = index % layout.columns;
  const half = layout.gap / 2;
  const leftInset = column === 0 ? 0 : half;
  const rightInset = column === layout.columns - 1 ? 0 : half;
  return {
    left: column * layout.columnWidth + leftInset,
    top: layout.topOffset + half + row * layout.rowHeight,
    width: layout.columnWidth - leftInset - rightInset,
    height: layout.rowHeight - layout.gap,
  };
}
