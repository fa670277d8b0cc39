import { describe, expect, it } from "vitest";
import { bakeTransform } from "./bake";
import type { Shape } from "./document";

const image = { width: 300, height: 200 };
const identity = { x: 0, y: 0, scaleX: 1, scaleY: 1, rotation: 0 };

function close(actual: number[], expected: number[]) {
  expect(actual).toHaveLength(expected.length);
  actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i]!, 9));
}

describe("bakeTransform", () => {
  it("moves, scales and turns every point of a stroke", () => {
    const pen: Shape = { id: "a", type: "pen", points: [10, 0, 20, 5], color: "#000", width: 4, opacity: 1 };
    const baked = bakeTransform(pen, { x: 5, y: 7, scaleX: 2, scaleY: 1, rotation: 90 }, image);
    close((baked as { points: number[] }).points, [5, 27, 0, 47]);
  });

  it.each([
    [
      "rect, flipped scale is taken as its size",
      { id: "r", type: "rect", x: 0, y: 0, w: 10, h: 20, rotation: 0, color: "#000", width: 4 },
      { x: 3, y: 4, scaleX: -2, scaleY: 0.01, rotation: 30 },
      { x: 3, y: 4, w: 20, h: 1, rotation: 30 },
    ],
    [
      "ellipse",
      { id: "e", type: "ellipse", x: 50, y: 50, rx: 10, ry: 5, rotation: 0, color: "#000", width: 4 },
      { x: 60, y: 40, scaleX: 1.5, scaleY: 3, rotation: 0 },
      { x: 60, y: 40, rx: 15, ry: 15 },
    ],
    [
      "text scales its size by the height",
      { id: "t", type: "text", x: 0, y: 0, text: "Hi", fontSize: 20, color: "#000", rotation: 0 },
      { x: 8, y: 9, scaleX: 5, scaleY: 0.1, rotation: 45 },
      { x: 8, y: 9, fontSize: 4, rotation: 45 },
    ],
    [
      "blur is clamped to the image",
      { id: "b", type: "blur", x: 0, y: 0, w: 50, h: 50 },
      { x: 280, y: -10.4, scaleX: 1, scaleY: 1, rotation: 0 },
      { x: 280, y: 0, w: 20, h: 40 },
    ],
  ] as Array<[string, Shape, typeof identity, object]>)("%s", (_name, shape, transform, fields) => {
    expect(bakeTransform(shape, transform, image)).toMatchObject(fields);
  });

  it("removes a blur moved wholly off the image", () => {
    const blur: Shape = { id: "b", type: "blur", x: 0, y: 0, w: 50, h: 50 };
    expect(bakeTransform(blur, { ...identity, x: 400 }, image)).toBeNull();
  });
});
