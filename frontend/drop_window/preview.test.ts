import { describe, expect, it } from "vitest";
import { getFileTypeLogoKey, iconExtension, previewAddress, previewFallback, resolveFilePreviewKind } from "./preview";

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

  it("gives an image a new address whenever what is known of its bytes changes", () => {
    const shown = { name: "a.png", path: "/__tovik/storage/Tovik/a.png", size: 10, width: 4, height: 3, createdAt: 1 };
    const changes = [{ size: 11 }, { width: 5 }, { height: 2 }, { createdAt: 2 }];
    const addresses = new Set([shown, ...changes.map((c) => ({ ...shown, ...c }))].map(previewAddress));
    expect(addresses.size).toBe(changes.length + 1);
    expect(previewAddress(shown)).toMatch(/^\/__tovik\/storage\/Tovik\/a\.png\?/);
    expect(previewAddress({ ...shown, name: "a.pdf", thumbnailPath: "/t.png" })).toBe("/t.png");
  });

  it("shows an image from its fitted copy when there is one, falling back to the file itself", () => {
    const file = { name: "a.jpg", path: "/__tovik/storage/Tovik/a.jpg", size: 10, width: 4000, height: 3000, createdAt: 1 };
    const copy = { ...file, thumbnailPath: "/__tovik/storage/.thumbnails/k-180x123.png" };
    expect(previewAddress(file)).toBe("/__tovik/storage/Tovik/a.jpg?v=10-4000x3000-1");
    expect(previewFallback(file)).toBeNull();
    expect(previewAddress(copy)).toBe("/__tovik/storage/.thumbnails/k-180x123.png?v=10-4000x3000-1");
    expect(previewFallback(copy)).toBe(previewAddress(file));
    // A new version of the file gives its copy a new address too.
    expect(previewAddress({ ...copy, size: 11 })).not.toBe(previewAddress(copy));
    expect(previewFallback({ name: "a.pdf", path: "/p", thumbnailPath: "/t.png", size: 1, width: 0, height: 0, createdAt: 0 })).toBeNull();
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
