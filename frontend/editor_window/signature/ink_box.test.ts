import { describe, expect, it } from "vitest";
import { inkBox } from "./ink_box";

function pixels(width: number, height: number, ink: Array<[number, number, number]>) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (const [x, y, alpha] of ink) data[(y * width + x) * 4 + 3] = alpha;
  return { width, height, data };
}

describe("inkBox", () => {
  it.each([
    ["no ink", pixels(20, 20, []), null],
    ["faint pixels only", pixels(20, 20, [[5, 5, 8]]), null],
    ["one dot in the middle", pixels(40, 40, [[20, 20, 9]]), { x: 14, y: 14, w: 13, h: 13 }],
    ["ink at the corners is clipped to the canvas", pixels(30, 20, [[0, 0, 255], [29, 19, 255]]), { x: 0, y: 0, w: 30, h: 20 }],
    ["a stroke", pixels(100, 50, [[10, 30, 200], [60, 12, 100]]), { x: 4, y: 6, w: 63, h: 31 }],
  ])("%s", (_name, input, expected) => {
    expect(inkBox(input)).toEqual(expected);
  });
});
