import { describe, expect, it } from "vitest";
import { documentOptions, pdfjsAssetUrls } from "./pdfjs";

describe("opening a document", () => {
  it("gives pdf.js a copy of the bytes, its data files beside the page, and runs nothing of the document as code", () => {
    const bytes = Uint8Array.of(37, 80, 68, 70);
    const options = documentOptions(bytes, pdfjsAssetUrls("http://app.test/editor_window/index.html"));
    expect(options).toEqual({
      data: bytes,
      isEvalSupported: false,
      enableXfa: false,
      cMapUrl: "http://app.test/pdfjs/cmaps/",
      cMapPacked: true,
      standardFontDataUrl: "http://app.test/pdfjs/standard_fonts/",
      wasmUrl: "http://app.test/pdfjs/wasm/",
      iccUrl: "http://app.test/pdfjs/iccs/",
    });
    expect(options.data).not.toBe(bytes);
  });
});
