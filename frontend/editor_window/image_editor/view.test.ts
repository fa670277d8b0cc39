import { describe, expect, it } from "vitest";
import { type ViewState, fitZoom, rotatedSize, sizeFactor, viewReducer, zoomAbout } from "./view";

describe("sizeFactor", () => {
  it.each([
    [300, 200, 1],
    [1499, 10, 1],
    [1500, 10, 2],
    [4000, 3000, 4],
    [100, 16384, 16],
  ])("%i × %i gives %i", (width, height, k) => {
    expect(sizeFactor({ width, height })).toBe(k);
  });
});

describe("fitZoom", () => {
  it.each([
    ["landscape", { width: 1048, height: 548 }, { width: 2000, height: 1000 }, 0, 0.5],
    ["landscape turned", { width: 1048, height: 548 }, { width: 2000, height: 1000 }, 90, 0.25],
    ["small image enlarges", { width: 448, height: 448 }, { width: 100, height: 50 }, 270, 4],
    ["clamped above", { width: 10048, height: 10048 }, { width: 10, height: 10 }, 0, 16],
    ["clamped below", { width: 148, height: 148 }, { width: 100000, height: 100 }, 180, 0.02],
  ] as const)("%s", (_name, viewport, visible, rotation, zoom) => {
    expect(fitZoom(viewport, visible, rotation)).toBeCloseTo(zoom, 10);
  });
});

describe("rotatedSize", () => {
  it.each([
    [0, { width: 300, height: 200 }],
    [90, { width: 200, height: 300 }],
    [180, { width: 300, height: 200 }],
    [270, { width: 200, height: 300 }],
  ] as const)("at %i degrees", (rotation, size) => {
    expect(rotatedSize({ width: 300, height: 200 }, rotation)).toEqual(size);
  });
});

describe("zoomAbout", () => {
  const centre = { x: 400, y: 300 };

  it("keeps the point under the pointer in place", () => {
    const before = { zoom: 1, pan: { x: 30, y: -20 } };
    const at = { x: 600, y: 100 };
    const after = zoomAbout(before.zoom, before.pan, 2, at, centre);
    // An image point p shows at centre + pan + zoom * p.
    const p = { x: (at.x - centre.x - before.pan.x) / before.zoom, y: (at.y - centre.y - before.pan.y) / before.zoom };
    expect(centre.x + after.pan.x + after.zoom * p.x).toBeCloseTo(at.x, 10);
    expect(centre.y + after.pan.y + after.zoom * p.y).toBeCloseTo(at.y, 10);
  });

  it.each([
    ["about the centre the pan scales", 1, { x: 10, y: 10 }, 1.25, centre, 1.25, { x: 12.5, y: 12.5 }],
    ["clamped at the top the pan stays", 16, { x: 5, y: 5 }, 1.25, { x: 0, y: 0 }, 16, { x: 5, y: 5 }],
    ["clamped at the bottom", 0.021, { x: 0, y: 0 }, 0.5, centre, 0.02, { x: 0, y: 0 }],
  ])("%s", (_name, zoom, pan, factor, at, expectedZoom, expectedPan) => {
    const result = zoomAbout(zoom, pan, factor, at, centre);
    expect(result.zoom).toBeCloseTo(expectedZoom, 10);
    expect(result.pan.x).toBeCloseTo(expectedPan.x, 10);
    expect(result.pan.y).toBeCloseTo(expectedPan.y, 10);
  });
});

describe("viewReducer", () => {
  const view = (zoom: number, pan = { x: 0, y: 0 }): ViewState => ({ zoom, pan, viewport: { width: 800, height: 600 } });

  it.each([
    ["a resize keeps zoom and pan", view(2, { x: 5, y: 5 }), { type: "resize", viewport: { width: 400, height: 300 } }, { zoom: 2, pan: { x: 5, y: 5 }, viewport: { width: 400, height: 300 } }],
    ["fit fits the area and centres", view(3, { x: 5, y: 5 }), { type: "fit", area: { width: 376, height: 276 }, rotation: 0 }, { zoom: 2, pan: { x: 0, y: 0 } }],
    ["fit no larger than asked", view(3), { type: "fit", area: { width: 376, height: 276 }, rotation: 0, most: 1 }, { zoom: 1 }],
    ["fit a turned area", view(1), { type: "fit", area: { width: 276, height: 376 }, rotation: 90, most: 5 }, { zoom: 2 }],
    ["zoom about the centre", view(1, { x: 10, y: 10 }), { type: "zoom", factor: 2 }, { zoom: 2, pan: { x: 20, y: 20 } }],
    ["zoom about a point keeps it", view(1), { type: "zoom", factor: 2, at: { x: 500, y: 300 } }, { zoom: 2, pan: { x: -100, y: 0 } }],
    ["actual size", view(0.25, { x: 7, y: 7 }), { type: "actualSize" }, { zoom: 1, pan: { x: 0, y: 0 } }],
    ["pan adds up", view(1, { x: 7, y: 7 }), { type: "pan", by: { x: -2, y: 3 } }, { zoom: 1, pan: { x: 5, y: 10 } }],
    ["centre", view(2, { x: 7, y: 7 }), { type: "centre" }, { zoom: 2, pan: { x: 0, y: 0 } }],
  ] as const)("%s", (_name, before, action, after) => {
    expect(viewReducer(before, action)).toMatchObject(after);
  });

  it("a change to what it already is keeps the same value", () => {
    const before = view(1);
    expect(viewReducer(before, { type: "resize", viewport: { width: 800, height: 600 } })).toBe(before);
    expect(viewReducer(before, { type: "centre" })).toBe(before);
  });
});
