import { describe, expect, it } from "vitest";
import { getFileTypeLogoKey, iconExtension, resolveFilePreviewKind } from "./preview";

describe("previews", () => {
  it.each([
    ["photo.PNG", undefined, "image"],
    ["scan.raw", undefined, "image"],
    ["report.pdf", "/t.png", "thumbnail"],
    ["report.pdf", undefined, "icon"],
    ["photo.png", "/t.png", "image"],
  ])("%s with thumbnail %s shows a %s", (name, thumbnailPath, kind) => {
    expect(resolveFilePreviewKind({ name, thumbnailPath })).toBe(kind);
  });

  it.each([
    ["PDF", "acrobat"],
    [" psb ", "photoshop"],
    ["tgz", "archive"],
    ["m4v", "video"],
    ["dxf", "autocad"],
    ["txt", undefined],
  ])("extension %j has the logo %s", (ext, logo) => {
    expect(getFileTypeLogoKey(ext)).toBe(logo);
  });

  it("names the icon by the text after the last dot", () => {
    expect(iconExtension("notes.txt")).toBe("txt");
    expect(iconExtension("Makefile")).toBe("FILE");
  });
});
