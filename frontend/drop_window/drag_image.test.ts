import { describe, expect, it } from "vitest";
import { dragImageLayout } from "./drag_image";

describe("dragImageLayout", () => {
  it.each([
    [1, false, 134, 106],
    [1, true, 137, 113],
    [2, false, 152, 113],
    [3, true, 167, 113],
    [4, false, 182, 113],
    [5, true, 182, 113],
  ])("%i files (selection %s) give %i x %i", (files, fan, width, height) => {
    const layout = dragImageLayout(files, fan);
    expect([layout.width, layout.height]).toEqual([width, height]);
  });

  it.each([
    [1, [[0, 0]]],
    [2, [[0, 0], [6, 15]]],
    [3, [[-3, -15], [0, 0], [3, 15]]],
    [4, [[-2, -15], [0, 0], [2, 15], [4, 30]]],
  ])("fans %i cards", (files, cards) => {
    expect(dragImageLayout(files, false).cards.map((c) => [c.angle, c.shift])).toEqual(cards);
  });
});
