import { describe, expect, it } from "vitest";
import { autoScrollStep, combineSelection, type HitLayout, marqueeHits, rectFromPoints, sameSelection } from "./marquee";

// 3 columns of 100, rows of 50 with a gap of 4 under a top offset of 60: row r spans
// 62 + 50r to 108 + 50r.
const layout: HitLayout = { count: 8, columns: 3, columnWidth: 100, rowHeight: 50, gap: 4, topOffset: 60 };
const rect = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });

describe("marqueeHits", () => {
  it.each([
    ["one tile", rect(10, 70, 20, 80), [0]],
    ["two columns of a row", rect(50, 70, 150, 80), [0, 1]],
    ["a gap between columns only", rect(99, 70, 101, 80), []],
    ["touching a tile's edge", rect(0, 50, 50, 62), []],
    ["the gap between rows", rect(10, 108, 20, 112), []],
    ["across rows", rect(250, 100, 260, 120), [2, 5]],
    ["past the last record", rect(150, 170, 299, 200), [7]],
    ["above the grid", rect(0, 0, 300, 40), []],
    ["an empty rectangle", rect(10, 70, 10, 80), []],
  ])("%s", (_, r, hits) => {
    expect(marqueeHits(r, layout)).toEqual(hits);
  });

  it("hits nothing in an empty layout", () => {
    expect(marqueeHits(rect(0, 0, 500, 500), { ...layout, count: 0 })).toEqual([]);
    expect(marqueeHits(rect(0, 0, 500, 500), { ...layout, columnWidth: 0 })).toEqual([]);
  });

  it("spans two points in either direction", () => {
    expect(rectFromPoints({ x: 5, y: 9 }, { x: 1, y: 20 })).toEqual(rect(1, 9, 5, 20));
  });
});

describe("combineSelection", () => {
  it.each([
    ["replace", [2, 3]],
    ["add", [1, 2, 3]],
    ["toggle", [1, 3]],
  ] as const)("%s over tiles 2 and 3 of {1, 2}", (mode, expected) => {
    expect(combineSelection([1, 2], [2, 3], mode)).toEqual(expected);
  });

  it("compares selections as sets", () => {
    expect(sameSelection([1, 2], [2, 1])).toBe(true);
    expect(sameSelection([1, 2], [1, 3])).toBe(false);
    expect(sameSelection([1], [1, 2])).toBe(false);
  });
});

describe("autoScrollStep", () => {
  it.each([
    [100, 0],
    [84, 0],
    [83, -1],
    [70, -14],
    [10, -18],
    [376, 0],
    [377, 1],
    [399, 18],
  ])("at y %i scrolls %i", (y, step) => {
    expect(autoScrollStep(y, 60, 400)).toBe(step);
  });
});
