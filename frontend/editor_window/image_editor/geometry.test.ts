import { describe, expect, it } from "vitest";
import { addRotation, appliedCrop, clampToImage, isShortArrow, isTooSmall, snap45, spannedRect } from "./geometry";

const image = { width: 300, height: 200 };

describe("snap45", () => {
  it.each([
    ["nearly flat goes flat", { x: 100, y: 3 }, { x: 100.045, y: 0 }],
    ["nearly diagonal goes diagonal", { x: 50, y: 45 }, { x: 47.566, y: 47.566 }],
    ["up and left", { x: -10, y: -60 }, { x: 0, y: -60.828 }],
    ["backwards", { x: -70, y: 10 }, { x: -70.711, y: 0 }],
  ])("%s", (_name, end, snapped) => {
    const result = snap45({ x: 0, y: 0 }, end);
    expect(result.x).toBeCloseTo(snapped.x, 3);
    expect(result.y).toBeCloseTo(snapped.y, 3);
  });
});

describe("spannedRect", () => {
  it.each([
    ["down right", { x: 30, y: 40 }, false, { x: 10, y: 10, w: 20, h: 30 }],
    ["up left", { x: 0, y: 5 }, false, { x: 0, y: 5, w: 10, h: 5 }],
    ["square down right", { x: 30, y: 15 }, true, { x: 10, y: 10, w: 20, h: 20 }],
    ["square up left keeps the direction", { x: 5, y: -20 }, true, { x: -20, y: -20, w: 30, h: 30 }],
  ])("%s", (_name, end, square, rect) => {
    expect(spannedRect({ x: 10, y: 10 }, end, square)).toEqual(rect);
  });
});

describe("MIN_DRAG", () => {
  it.each([
    [{ x: 0, y: 0, w: 1.9, h: 50 }, true],
    [{ x: 0, y: 0, w: 2, h: 2 }, false],
  ])("rect %o too small: %s", (rect, small) => {
    expect(isTooSmall(rect)).toBe(small);
  });

  it.each([
    [[0, 0, 1, 1], true],
    [[0, 0, 2, 0], false],
  ])("arrow %o too short: %s", (points, short) => {
    expect(isShortArrow(points)).toBe(short);
  });
});

describe("clampToImage", () => {
  it.each([
    ["inside, rounded", { x: 10.4, y: 9.6, w: 20.2, h: 10 }, { x: 10, y: 10, w: 21, h: 10 }],
    ["over the edge", { x: -15, y: 190, w: 40, h: 40 }, { x: 0, y: 190, w: 25, h: 10 }],
    ["wholly outside", { x: 400, y: 10, w: 40, h: 40 }, null],
    ["rounds to nothing", { x: 10.2, y: 10, w: 0.2, h: 5 }, null],
  ])("%s", (_name, rect, clamped) => {
    expect(clampToImage(rect, image)).toEqual(clamped);
  });
});

describe("appliedCrop", () => {
  it.each([
    ["the whole image is no crop", { x: -5, y: -5, w: 400, h: 400 }, null],
    ["an empty one is no crop", { x: 500, y: 0, w: 10, h: 10 }, null],
    ["none stays none", null, null],
    ["a part is kept", { x: 20.5, y: 0, w: 100, h: 200 }, { x: 21, y: 0, w: 100, h: 200 }],
  ])("%s", (_name, pending, crop) => {
    expect(appliedCrop(pending, image)).toEqual(crop);
  });
});

describe("addRotation", () => {
  it.each([
    [0, -90, 270],
    [270, 90, 0],
    [90, 90, 180],
  ] as const)("%i %i gives %i", (rotation, degrees, result) => {
    expect(addRotation(rotation, degrees)).toBe(result);
  });
});
