import { describe, expect, it } from "vitest";
import { clampSelection, emptySelection, moveFocus, navigate, selectAll, selectIndex } from "./selection";

describe("selectIndex", () => {
  it("toggles without Shift and makes the index the anchor", () => {
    let s = selectIndex(emptySelection, 3, false);
    expect(s).toMatchObject({ selected: [3], anchor: 3 });
    s = selectIndex(s, 3, false);
    expect(s).toMatchObject({ selected: [], anchor: 3 });
  });

  it("adds the range from the anchor with Shift and keeps the others", () => {
    const s = { selected: [9, 5], anchor: 5, focus: 5 };
    expect(selectIndex(s, 2, true).selected).toEqual([9, 5, 4, 3, 2]);
    expect(selectIndex(s, 2, true).anchor).toBe(5);
  });

  it("toggles with Shift when there is no anchor", () => {
    expect(selectIndex(emptySelection, 4, true)).toMatchObject({ selected: [4], anchor: 4 });
  });
});

describe("keyboard", () => {
  it.each([
    ["ArrowRight", 4, 5],
    ["ArrowLeft", 4, 3],
    ["ArrowLeft", 0, 0],
    ["ArrowDown", 4, 8],
    ["ArrowDown", 8, 8],
    ["ArrowUp", 4, 0],
    ["ArrowUp", 2, 2],
    ["Home", 6, 0],
    ["End", 2, 9],
    ["PageDown", 1, 9],
    ["PageUp", 9, 1],
  ] as const)("%s from %i goes to %i in 10 tiles of 4 columns", (key, from, to) => {
    expect(moveFocus(from, key, 10, 4, 2)).toBe(to);
  });

  it("selects the range from the anchor with Shift+arrows", () => {
    let s = { ...emptySelection, focus: 2 };
    s = navigate(s, "ArrowRight", true, 10, 4);
    s = navigate(s, "ArrowDown", true, 10, 4);
    expect(s).toEqual({ selected: [2, 3, 4, 5, 6, 7], anchor: 2, focus: 7 });
    s = navigate(s, "ArrowLeft", false, 10, 4);
    expect(s.selected).toEqual([2, 3, 4, 5, 6, 7]);
    expect(s.focus).toBe(6);
  });

  it("selects all and forgets indices past a shorter list", () => {
    expect(selectAll(emptySelection, 3).selected).toEqual([0, 1, 2]);
    expect(selectAll(emptySelection, 0).selected).toEqual([]);
    expect(clampSelection({ selected: [0, 4, 2], anchor: 4, focus: 4 }, 3)).toEqual({ selected: [0, 2], anchor: null, focus: 2 });
  });
});
