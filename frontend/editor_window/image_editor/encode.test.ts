import { describe, expect, it } from "vitest";
import { formatOf } from "./encode";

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
