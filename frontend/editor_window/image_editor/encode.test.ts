import { describe, expect, it } from "vitest";
import { exportPlacement, formatOf } from "./encode";

describe("formatOf", () => {
  it.each([
    ["photo.JPG", "jpeg"],
    ["photo.jpeg", "jpeg"],
    ["a.b.webp", "webp"],
    ["shot.png", "png"],
    ["no extension", "png"],
  ])("%s is %s", (name, format) => {
    expect(formatOf(name)).toBe(format);
  });
});

describe("exportPlacement", () => {
  // The area's corners, put through the group's transform, land on the canvas's corners.
  const area = { x: 100, y: 50, w: 300, h: 200 };
  const corners = [
    [area.x, area.y],
    [area.x + area.w, area.y],
    [area.x + area.w, area.y + area.h],
    [area.x, area.y + area.h],
  ] as const;
  it.each([
    [0, { width: 300, height: 200 }],
    [90, { width: 200, height: 300 }],
    [180, { width: 300, height: 200 }],
    [270, { width: 200, height: 300 }],
  ] as const)("at %i degrees", (rotation, size) => {
    const { size: placed, group } = exportPlacement(area, rotation);
    expect(placed).toEqual(size);
    const turn = (rotation * Math.PI) / 180;
    const landed = corners.map(([x, y]) => {
      const dx = x - group.offsetX;
      const dy = y - group.offsetY;
      return [Math.round(group.x + dx * Math.cos(turn) - dy * Math.sin(turn)), Math.round(group.y + dx * Math.sin(turn) + dy * Math.cos(turn))];
    });
    expect(landed.map(([x, y]) => `${x},${y}`).sort()).toEqual(
      [`0,0`, `${size.width},0`, `${size.width},${size.height}`, `0,${size.height}`].sort(),
    );
  });
});
