import { describe, expect, it } from "vitest";
import { gridColumnCount, gridLayout, gridMetrics, tileBox } from "./grid_layout";

describe("gridColumnCount", () => {
  it.each([
    [300, 3],
    [408, 3],
    [544, 4],
    [608, 4],
    [760, 5],
    [1000, 6],
    [1216, 8],
  ])("width %i gives %i columns at the reference width 608", (width, columns) => {
    expect(gridColumnCount(width, 608, 136)).toBe(columns);
  });
});

describe("gridLayout", () => {
  it("sizes rows from the font size", () => {
    expect(gridMetrics(16)).toEqual({ gap: 4, padding: 6, caption: 44, topOffset: 60 });
    expect(gridMetrics(20)).toEqual({ gap: 5, padding: 8, caption: 55, topOffset: 75 });
    const layout = gridLayout(10, 560, 600, gridMetrics(16), 608);
    expect(layout).toMatchObject({ columns: 4, columnWidth: 140, tileHeight: 143, rowHeight: 147, rows: 3 });
  });

  it("takes the page's width outside the grid off the reference width", () => {
    expect(gridLayout(1, 760, 760, gridMetrics(16), 608).columns).toBe(5);
    expect(gridLayout(1, 760, 860, gridMetrics(16), 608).columns).toBe(4);
  });

  it("insets tiles between columns only", () => {
    const layout = gridLayout(8, 544, 544, gridMetrics(16), 608);
    expect(layout.columns).toBe(4);
    expect([0, 1, 3, 4].map((i) => tileBox(layout, i))).toEqual([
      { left: 0, top: 62, width: 134, height: layout.rowHeight - 4 },
      { left: 138, top: 62, width: 132, height: layout.rowHeight - 4 },
      { left: 410, top: 62, width: 134, height: layout.rowHeight - 4 },
      { left: 0, top: 62 + layout.rowHeight, width: 134, height: layout.rowHeight - 4 },
    ]);
  });
});
