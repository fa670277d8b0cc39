import { describe, expect, it } from "vitest";
import { EDGE_PX, edgeScrollStep, MAX_SPEED_PX_PER_MS } from "./use_edge_scroll";

describe("edge scroll", () => {
  const box = { left: 0, right: 200, top: 100, bottom: 300 };
  it.each([
    ["at the top edge: up at full speed", { x: 50, y: 100 }, -MAX_SPEED_PX_PER_MS * 10],
    ["half way into the top band: half speed", { x: 50, y: 100 + EDGE_PX / 2 }, (-MAX_SPEED_PX_PER_MS * 10) / 2],
    ["at the bottom edge: down at full speed", { x: 50, y: 300 }, MAX_SPEED_PX_PER_MS * 10],
    ["in the middle: still", { x: 50, y: 200 }, 0],
    ["just past the band: still", { x: 50, y: 300 - EDGE_PX }, 0],
    ["above the list (its button): still", { x: 50, y: 90 }, 0],
    ["beside the list: still", { x: 250, y: 295 }, 0],
  ])("%s", (_name, point, want) => {
    expect(edgeScrollStep(point, box, 10)).toBeCloseTo(want);
  });

  it("a list lower than both bands scrolls toward the nearer edge", () => {
    const low = { left: 0, right: 200, top: 100, bottom: 150 };
    expect(edgeScrollStep({ x: 1, y: 110 }, low, 10)).toBeLessThan(0);
    expect(edgeScrollStep({ x: 1, y: 140 }, low, 10)).toBeGreaterThan(0);
  });
});
