import { afterEach, describe, expect, it } from "vitest";
import table from "../testdata/file_kinds.json";
import {
  canEditFile,
  canShowCreatePdf,
  canShowPdfTools,
  canShowZip,
  countOf,
  editorKindFor,
  fileExtensionOf,
  formatBytes,
  formatNameShorter,
  getWindowOffset,
  hasPositive,
  isImageFilename,
  isPdfFilename,
  sizeAndDimensions,
} from "./file_kinds";

// The cases the native extension rules pass as well.
describe("file kinds agree with the native rules", () => {
  const single: [keyof typeof table, (name: string) => unknown][] = [
    ["extension", fileExtensionOf],
    ["isImage", isImageFilename],
    ["isPdf", isPdfFilename],
    ["canEdit", canEditFile],
  ];
  for (const [rule, fn] of single) {
    it(rule, () => {
      for (const { name, want } of table[rule] as { name: string; want: unknown }[]) {
        expect(fn(name), JSON.stringify(name)).toBe(want);
      }
    });
  }
  const lists: [keyof typeof table, (names: string[]) => boolean][] = [
    ["canShowZip", canShowZip],
    ["canShowCreatePdf", canShowCreatePdf],
    ["canShowPdfTools", canShowPdfTools],
  ];
  for (const [rule, fn] of lists) {
    it(rule, () => {
      for (const { names, want } of table[rule] as { names: string[]; want: boolean }[]) {
        expect(fn(names), JSON.stringify(names)).toBe(want);
      }
    });
  }
});

describe("page-only file kinds", () => {
  it("looks only at the last segment, which a trailing separator leaves empty", () => {
    expect(fileExtensionOf("photos.old/")).toBe("");
  });

  it("takes a backslash as a name character, never a separator", () => {
    expect(fileExtensionOf("x.b\\c")).toBe("b\\c");
    expect(fileExtensionOf("shot\\.png")).toBe("png");
    expect(isImageFilename("a.png\\b")).toBe(false);
  });

  it("opens png, jpg, jpeg and webp as images and pdf as a PDF in the editor", () => {
    const cases: [string, string | undefined][] = [
      ["a.PNG", "image"],
      ["a.jpg", "image"],
      ["a.jpeg", "image"],
      ["a.webp", "image"],
      ["a.pdf", "pdf"],
      ["a.gif", undefined],
      ["pdf", undefined],
    ];
    for (const [name, want] of cases) expect(editorKindFor(name), name).toBe(want);
  });
});

describe("formatters", () => {
  it("formatBytes", () => {
    const cases: [number, string][] = [
      [0, "0B"],
      [1023, "1023B"],
      [1024, "1KB"],
      [1536, "1.5KB"],
      [20971520, "20MB"],
      [1024 ** 3 * 1.25, "1.3GB"],
      [1024 ** 5 * 3, "3072TB"],
    ];
    for (const [n, want] of cases) expect(formatBytes(n), String(n)).toBe(want);
  });

  it("formatNameShorter", () => {
    expect(formatNameShorter("abcdefghijkl")).toBe("abcdefghijkl");
    expect(formatNameShorter("abcdefghijklm")).toBe("abcdef...hijklm");
    expect(formatNameShorter("abcdefgh", 4)).toBe("ab...gh");
    // Cut by the characters a reader sees: no lone surrogate, no accent torn from its letter.
    expect(formatNameShorter("12345😀 holiday notes.png")).toBe("12345😀...es.png");
    expect(formatNameShorter("👩‍👩‍👧‍👦👩‍👩‍👧‍👦👩‍👩‍👧‍👦x", 2)).toBe("👩‍👩‍👧‍👦...x");
    expect(formatNameShorter("e\u0301e\u0301e\u0301e\u0301e\u0301", 4)).toBe("e\u0301e\u0301...e\u0301e\u0301");
    expect(formatNameShorter("😀😀😀😀😀😀😀😀😀😀😀😀")).toBe("😀😀😀😀😀😀😀😀😀😀😀😀");
  });

  it("countOf", () => {
    expect([0, 1, 2, 24].map((n) => countOf(n, "file"))).toEqual(["0 files", "1 file", "2 files", "24 files"]);
    expect(countOf(1, "file", "\u00a0")).toBe("1\u00a0file");
  });

  it("sizeAndDimensions adds the pixel size only when both sides are known", () => {
    expect(sizeAndDimensions(1536, 30, 20)).toBe("1.5KB - 30x20");
    expect(sizeAndDimensions(1536, 30, 0)).toBe("1.5KB");
    // A PDF's record carries no pixel size.
    expect(sizeAndDimensions(1536)).toBe("1.5KB");
  });

  it("hasPositive", () => {
    expect(hasPositive({})).toBe(false);
    expect(hasPositive({ a: 0, b: false, c: "" })).toBe(false);
    expect(hasPositive({ a: 0, b: 2 })).toBe(true);
  });
});

describe("getWindowOffset", () => {
  afterEach(() => {
    document.documentElement.style.fontSize = "";
  });

  it("is 0.375 times the root font size", () => {
    document.documentElement.style.fontSize = "20px";
    expect(getWindowOffset()).toBe(7.5);
    document.documentElement.style.fontSize = "16px";
    expect(getWindowOffset()).toBe(6);
  });
});
