import { beforeEach, describe, expect, it } from "vitest";
import { type GridLayout, gridLayout } from "../grid_layout";
import type { PageRecord } from "../records";
import { GridView, mountedRows } from "./grid_view";

const metrics = { gap: 4, padding: 6, caption: 44, topOffset: 60 };
// 4 columns of 136 px under a top offset of 60 px.
const layoutOf = (count: number): GridLayout => gridLayout(count, 544, 544, metrics, 544);
const { rowHeight } = layoutOf(1);
// The top of grid row `row` in the content.
const rowTop = (row: number) => 60 + 2 + row * rowHeight;

const record = (i: number): PageRecord => ({
  name: `file-${i}.txt`,
  path: `/shelf/file-${i}.txt`,
  size: 10,
  width: 0,
  height: 0,
  folder: "Tovik",
  createdAt: i,
});

describe("mountedRows", () => {
  const layout = layoutOf(400);
  it.each([
    ["the top, with the overscan below", 0, 300, [0, 3]],
    ["a middle view, with the overscan on both sides", rowTop(10), 300, [8, 14]],
    ["the end, clamped to the last row", 1e6, 300, [layout.rows - 1, layout.rows - 1]],
  ])("%s", (_, scrollTop, height, rows) => {
    expect(mountedRows(layout, scrollTop, height)).toEqual(rows);
  });
});

describe("GridView", () => {
  let scroller: HTMLDivElement;
  let view: GridView;
  const show = (count: number) =>
    view.update({
      files: Array.from({ length: count }, (_, i) => record(i)),
      layout: layoutOf(count),
      height: 300,
      tileProps: (file, idx) => ({ file, idx, id: `tile-${idx}`, draggable: true, isExpanded: true }),
    });
  const indices = () =>
    [...scroller.querySelectorAll<HTMLElement>(".stored-file")].map((t) => Number(t.dataset.index)).sort((a, b) => a - b);
  const scrollTo = (top: number) => {
    scroller.scrollTop = top;
    scroller.dispatchEvent(new Event("scroll"));
  };

  beforeEach(() => {
    scroller = document.createElement("div");
    Object.defineProperty(scroller, "clientHeight", { value: 300 });
    document.body.replaceChildren(scroller);
    view = new GridView(scroller);
  });

  it("holds the rows near the view and hands them on as it scrolls, each tile once", () => {
    show(400);
    expect(indices()).toEqual(Array.from({ length: 16 }, (_, i) => i));
    const seen = new Set(scroller.querySelectorAll(".stored-file"));
    scrollTo(rowTop(10));
    expect(indices()).toEqual(Array.from({ length: 28 }, (_, i) => 32 + i));
    for (let top = 0; top < 40 * rowHeight; top += 50) {
      scrollTo(top);
      for (const tile of scroller.querySelectorAll(".stored-file")) seen.add(tile);
    }
    // A pool of nine rows of four serves the whole scroll.
    expect(seen.size).toBeLessThanOrEqual(36);
    scrollTo(rowTop(10));
    expect(scroller.querySelector("#tile-40")?.getAttribute("aria-label")).toBe("file-40.txt");
  });

  it("leaves no tile of a file that is gone in the page", () => {
    show(400);
    scrollTo(2000);
    show(6);
    // The browser brings the scroll back within the shorter content.
    scrollTo(0);
    expect(indices()).toEqual([0, 1, 2, 3, 4, 5]);
    const rows = [...scroller.querySelectorAll<HTMLElement>(".grid-row")].filter((r) => !r.hidden);
    expect(rows).toHaveLength(2);
  });

  it("asks for the pictures of the tiles a scroll brings in only once the scroll settles", () => {
    let settle: (() => void) | null = null;
    view.dispose();
    view = new GridView(scroller, {
      settleTimer: (done) => {
        settle = done;
        return () => (settle = null);
      },
    });
    const pictures = Array.from({ length: 400 }, (_, i) => ({ ...record(i), name: `p-${i}.png`, path: `/shelf/p-${i}.png` }));
    view.update({
      files: pictures,
      layout: layoutOf(400),
      height: 300,
      tileProps: (file, idx) => ({ file, idx, draggable: true, isExpanded: true }),
    });
    const sources = () =>
      [...scroller.querySelectorAll<HTMLElement>(".stored-file")].map((t) => [
        t.dataset.path,
        t.querySelector("img")?.getAttribute("src") ?? null,
      ]);
    expect(sources().every(([path, src]) => src === path)).toBe(true);
    scrollTo(rowTop(1));
    scrollTo(rowTop(10));
    expect(settle).not.toBeNull();
    // Nothing is fetched for the tiles passed or brought in; none shows another file's picture.
    expect(sources().every(([, src]) => src === null)).toBe(true);
    settle!();
    expect(sources().every(([path, src]) => src === path)).toBe(true);
    // Tiles that kept their file keep their picture while a later scroll runs.
    scrollTo(rowTop(10) + 20);
    expect(sources().every(([path, src]) => src === path)).toBe(true);
  });

  it("scrolls as little as it takes to bring a tile into view", () => {
    show(400);
    view.scrollToIndex(4 * 1);
    expect(scroller.scrollTop).toBe(rowTop(1) + rowHeight - 4 - 300);
    view.scrollToIndex(4 * 10);
    expect(scroller.scrollTop).toBe(rowTop(10) + rowHeight - 4 - 300);
    view.scrollToIndex(4 * 3);
    expect(scroller.scrollTop).toBe(rowTop(3));
    view.scrollToIndex(1);
    expect(scroller.scrollTop).toBe(0);
  });
});
