import { describe, expect, it } from "vitest";
import type { EventMessage } from "../shared/client/transport";
import { waitingFileKind } from "./waiting_file";

const file = { name: "a.pdf", path: "storage/A/a.pdf", folder: "A" };

describe("waitingFileKind", () => {
  it.each<[string, EventMessage[] | undefined, string | null]>([
    ["nothing waiting", undefined, null],
    ["an empty queue", [], null],
    ["a PDF", [{ c: "editor-data", a: [{ file, kind: "pdf" }] }], "pdf"],
    ["an image", [{ c: "editor-data", a: [{ file: { ...file, name: "a.png" }, kind: "image" }] }], "image"],
    ["a PDF after another event", [{ c: "tovik:theme-changed", a: ["dark"] }, { c: "editor-data", a: [{ file, kind: "pdf" }] }], "pdf"],
    ["the first of two files", [{ c: "editor-data", a: [{ file, kind: "image" }] }, { c: "editor-data", a: [{ file, kind: "pdf" }] }], "image"],
    ["another event only", [{ c: "editor-request-open", a: [{ file, kind: "pdf" }] }], null],
    ["a message without arguments", [{ c: "editor-data" }], null],
  ])("%s", (_case, waiting, kind) => {
    expect(waitingFileKind(waiting)).toBe(kind);
  });
});
