import { describe, expect, it } from "vitest";
import { fileUrl, shortcutKey } from "./utilities";

describe("shortcutKey", () => {
  it.each([
    ["S", "KeyS", "s"],
    ["ы", "KeyS", "s"],
    ["я", "KeyZ", "z"],
    ["&", "Digit1", "&"],
    ["é", "Digit2", "2"],
    ["Escape", "Escape", "escape"],
    ["ß", "Minus", "ß"],
  ])("%s on %s is %s", (key, code, expected) => {
    expect(shortcutKey({ key, code })).toBe(expected);
  });
});

describe("fileUrl", () => {
  it("turns a stored path into its address and leaves an address as it is", () => {
    expect(fileUrl({ path: "storage/My Files/a#1.png" })).toBe("/__tovik/storage/storage/My%20Files/a%231.png");
    expect(fileUrl({ path: "/__tovik/storage/storage/My%20Files/a%231.png" })).toBe(
      "/__tovik/storage/storage/My%20Files/a%231.png",
    );
  });
});
