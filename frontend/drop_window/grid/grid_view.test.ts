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

  it("holds the tiles near the view and hands them on as it scrolls, each tile once", () => {
    show(400);
    expect(indices()).toEqual(Array.from({ length: 16 }, (_, i) => i));
    const seen = new Set(scroller.querySelectorAll(".stored-file"));
    scrollTo(rowTop(10));
    expect(indices()).toEqual(Array.from({ length: 28 }, (_, i) => 32 + i));
    for (let top = 0; top < 40 * rowHeight; top += 50) {
      scrollTo(top);
      for (const tile of scroller.querySelectorAll(".stored-file")) seen.add(tile);
    }
    // The tiles of eight rows of four serve the whole scroll.
    expect(seen.size).toBeLessThanOrEqual(32);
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
    const cells = [...scroller.querySelectorAll<HTMLElement>(".grid-cell")].filter((c) => !c.hidden);
    expect(cells).toHaveLength(6);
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
        // The file's own address; the query carries what is known of its bytes.
        t.querySelector("img")?.getAttribute("src")?.split("?")[0] ?? null,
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

  it("moves each tile with its file when the list changes, keeping its picture", () => {
    const picture = (i: number): PageRecord => ({ ...record(i), name: `p-${i}.png`, path: `/shelf/p-${i}.png` });
    const showFiles = (files: PageRecord[]) =>
      view.update({
        files,
        layout: layoutOf(files.length),
        height: 300,
        tileProps: (file, idx) => ({ file, idx, id: `tile-${idx}`, draggable: true, isExpanded: true }),
      });
    const tileOf = (path: string) => scroller.querySelector<HTMLElement>(`.stored-file[data-path="${path}"]`);
    const files = Array.from({ length: 40 }, (_, i) => picture(i));
    showFiles(files);
    const before = new Map(files.slice(0, 16).map((f) => [f.path, tileOf(f.path)!]));
    const images = new Map([...before].map(([path, tile]) => [path, tile.querySelector("img")!]));

    // One file added at the top: every other file moves one place on.
    const added = picture(99);
    showFiles([added, ...files]);
    for (const [path, tile] of before) {
      if (path === files[15]!.path) continue;
      expect(tileOf(path)).toBe(tile);
      expect(tile.querySelector("img")).toBe(images.get(path));
      expect(tile.querySelector("img")?.getAttribute("src")?.split("?")[0]).toBe(path);
    }
    // Each tile stands where its file's new index puts it, and names that index.
    const placeOf = (tile: HTMLElement) => tile.closest<HTMLElement>(".grid-cell")!.style.transform;
    const newTile = tileOf(added.path)!;
    expect(newTile.dataset.index).toBe("0");
    expect(newTile.querySelector("img")?.getAttribute("src")?.split("?")[0]).toBe(added.path);
    expect(placeOf(newTile)).toBe("translate(0px, 62px)");
    const second = tileOf(files[0]!.path)!;
    expect(second.dataset.index).toBe("1");
    expect(second.id).toBe("tile-1");
    expect(placeOf(second)).toBe(`translate(${136 + 2}px, 62px)`);
    const fifth = tileOf(files[3]!.path)!;
    expect(fifth.dataset.index).toBe("4");
    expect(placeOf(fifth)).toBe(`translate(0px, ${rowTop(1)}px)`);
    expect(indices()).toEqual(Array.from({ length: 16 }, (_, i) => i));

    // A file removed and the first two swapped: the tiles follow their files again.
    const next = [files[1]!, files[0]!, ...files.slice(3)];
    showFiles(next);
    expect(tileOf(files[1]!.path)).toBe(before.get(files[1]!.path));
    expect(tileOf(files[1]!.path)!.dataset.index).toBe("0");
    expect(tileOf(files[0]!.path)!.dataset.index).toBe("1");
    expect(tileOf(files[2]!.path)).toBeNull();
    expect(tileOf(added.path)).toBeNull();
    expect(indices()).toEqual(Array.from({ length: 16 }, (_, i) => i));
  });

  it("gives a path listed twice a tile for each place", () => {
    const twice = [record(0), record(1), record(0), record(2)];
    view.update({
      files: twice,
      layout: layoutOf(4),
      height: 300,
      tileProps: (file, idx) => ({ file, idx, id: `tile-${idx}`, draggable: true, isExpanded: true }),
    });
    expect(indices()).toEqual([0, 1, 2, 3]);
    expect(scroller.querySelectorAll(`.stored-file[data-path="${record(0).path}"]`)).toHaveLength(2);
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
