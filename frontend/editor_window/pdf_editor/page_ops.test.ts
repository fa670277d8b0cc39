import { describe, expect, it } from "vitest";
import { isDirty, PAGE_OP_UNDO_LIMIT, type PageOp, pageAfterOp, pageCountAfterOp, pushSnapshot, type Snapshot } from "./page_ops";

describe("the page shown after a page change", () => {
  it.each<[PageOp, number, number]>([
    [{ type: "rotate", pageIndex: 1, degrees: 90 }, 3, 2],
    [{ type: "rotate", pageIndex: 0, degrees: 270 }, 3, 1],
    [{ type: "move", from: 0, to: 2 }, 3, 3],
    [{ type: "move", from: 2, to: 0 }, 3, 1],
    // The last page deleted: the new last page.
    [{ type: "delete", pageIndex: 1 }, 1, 1],
    [{ type: "delete", pageIndex: 4 }, 4, 4],
    [{ type: "delete", pageIndex: 0 }, 2, 1],
    // Out of range either way: kept within the document.
    [{ type: "rotate", pageIndex: -3, degrees: 90 }, 2, 1],
    [{ type: "move", from: 0, to: 9 }, 3, 3],
  ])("%j on %i pages shows page %i", (op, count, expected) => {
    expect(pageAfterOp(op, count)).toBe(expected);
  });

  it("a delete takes one page away; the others keep the count", () => {
    expect(pageCountAfterOp({ type: "delete", pageIndex: 0 }, 2)).toBe(1);
    expect(pageCountAfterOp({ type: "rotate", pageIndex: 0, degrees: 90 }, 2)).toBe(2);
    expect(pageCountAfterOp({ type: "move", from: 0, to: 1 }, 2)).toBe(2);
  });
});

describe("the undo snapshots", () => {
  const snapshot = (version: number): Snapshot => ({ bytes: new Uint8Array([version]), version });

  it("keep the last ten: the eleventh change drops the oldest", () => {
    let list: Snapshot[] = [];
    for (let v = 0; v < PAGE_OP_UNDO_LIMIT + 1; v++) list = pushSnapshot(list, snapshot(v));
    expect(PAGE_OP_UNDO_LIMIT).toBe(10);
    expect(list.map((s) => s.version)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  });

  it("leave the list they are given as it was", () => {
    const list = [snapshot(0)];
    expect(pushSnapshot(list, snapshot(1))).toHaveLength(2);
    expect(list).toHaveLength(1);
  });
});

describe("unsaved changes", () => {
  it.each([
    [false, 0, 0, false],
    [true, 0, 0, true],
    // A page change not yet saved, then saved.
    [false, 1, 0, true],
    [false, 1, 1, false],
    // Undone back to the saved state.
    [false, 0, 0, false],
    // Undone past a save.
    [false, 0, 1, true],
    [true, 2, 2, true],
  ])("annotations modified %s, version %i, saved %i: dirty %s", (modified, version, saved, dirty) => {
    expect(isDirty(modified, version, saved)).toBe(dirty);
  });
});
