import type { PDFDocumentProxy } from "pdfjs-dist";
import { describe, expect, it } from "vitest";
import { initialPdfEditor, isPdfDirty, isUsable, type PdfEditorEvent, type PdfEditorState, reducePdfEditor } from "./editor_state";
import { PAGE_OP_UNDO_LIMIT } from "./page_ops";

const run = (events: PdfEditorEvent[], from: PdfEditorState = initialPdfEditor) => events.reduce(reducePdfEditor, from);
const pdf = (numPages: number) => ({ numPages }) as PDFDocumentProxy;
const bytes = (n: number) => new Uint8Array([n]);
const opened = (numPages = 3): PdfEditorEvent => ({ type: "opened", document: pdf(numPages) });
const pageChange = (n: number): PdfEditorEvent[] => [{ type: "snapshot", bytes: bytes(n) }, opened(), { type: "pages-changed" }];

describe("the PDF editor's state", () => {
  it("opens a document with the select tool and nothing changed", () => {
    const state = run([opened(), { type: "mode", mode: "ink" }, { type: "touched" }, { type: "modified", modified: true }, opened(5)]);
    expect(state).toMatchObject({ opened: 2, pageCount: 5, modified: false, unstored: false, tools: { mode: "none" } });
    expect(isPdfDirty(state)).toBe(false);
  });

  it.each<[string, PdfEditorEvent[], boolean]>([
    ["an annotation stored", [opened(), { type: "modified", modified: true }], true],
    ["a press pdf.js has not stored yet", [opened(), { type: "touched" }], true],
    ["a page change", [opened(), ...pageChange(1)], true],
    ["a page change undone", [opened(), ...pageChange(1), opened(), { type: "pages-undone" }], false],
    ["a page change saved", [opened(), ...pageChange(1), { type: "saved", version: 1 }], false],
    ["a save while a press is unstored", [opened(), { type: "touched" }, { type: "saved", version: 0 }], false],
    ["a page change after the save", [opened(), ...pageChange(1), { type: "saved", version: 1 }, ...pageChange(2)], true],
    ["back to the saved pages by undo", [opened(), ...pageChange(1), { type: "saved", version: 1 }, ...pageChange(2), { type: "pages-undone" }], false],
  ])("counts as unsaved after %s: %s", (_, events, dirty) => {
    expect(isPdfDirty(run(events))).toBe(dirty);
  });

  it("keeps the last ten page changes for undo, each with the version before it", () => {
    const changes = Array.from({ length: PAGE_OP_UNDO_LIMIT + 2 }, (_, i) => pageChange(i)).flat();
    const state = run([opened(), ...changes]);
    expect(state.snapshots.map((s) => [s.bytes[0], s.version])).toEqual(Array.from({ length: 10 }, (_, i) => [i + 2, i + 2]));
    expect(state.version).toBe(PAGE_OP_UNDO_LIMIT + 2);
    expect(run([{ type: "pages-undone" }], state).version).toBe(PAGE_OP_UNDO_LIMIT + 1);
  });

  it("gives a page change after an undo a version of its own", () => {
    const state = run([opened(), ...pageChange(1), { type: "pages-undone" }, ...pageChange(2)]);
    expect(state.version).toBe(2);
    expect(state.snapshots.map((s) => s.version)).toEqual([0]);
  });

  it("takes input only with a document shown, no load error and nothing running", () => {
    expect(isUsable(initialPdfEditor)).toBe(false);
    expect(isUsable(run([opened()]))).toBe(true);
    expect(isUsable(run([opened(), { type: "busy", busy: true }]))).toBe(false);
    expect(isUsable(run([opened(), { type: "load-failed", message: "This PDF can't be opened" }]))).toBe(false);
  });

  it("numbers each notice, so the same text shows again", () => {
    const state = run([{ type: "notice", text: "a" }, { type: "notice", text: "a" }]);
    expect(state.notice).toEqual({ text: "a", id: 2 });
    expect(run([{ type: "notice-gone" }], state).notice).toBeNull();
  });

  it("keeps the same state for an event that changes nothing", () => {
    for (const event of [
      { type: "modified", modified: false },
      { type: "page-shown", page: 1 },
      { type: "scaled", scale: 1 },
      { type: "signing", open: false },
      { type: "notice-gone" },
      { type: "busy", busy: false },
      { type: "pages-undone" },
    ] as PdfEditorEvent[]) {
      expect(reducePdfEditor(initialPdfEditor, event)).toBe(initialPdfEditor);
    }
  });
});
