import { describe, expect, it } from "vitest";
import type { EditorPayload } from "./contract";
import type { Opening } from "./editors";
import { type Arrival, listenForFiles } from "./file_arrivals";

const payload = (name: string): EditorPayload => ({ file: { name, path: `storage/A/${name}`, folder: "A" }, kind: "image" });

// A facade whose editor-data listener the test calls, and openings that record when they began.
function setUp() {
  let deliver: ((payload: EditorPayload) => void) | null = null;
  const opened: string[] = [];
  const files = listenForFiles(
    {
      onEditorData: (listener) => {
        deliver = listener;
        return () => undefined;
      },
    },
    (p) => {
      opened.push(p.file.name);
      return { editor: new Promise<never>(() => undefined), destroy: () => undefined } satisfies Opening;
    },
  );
  return { files, opened, arrive: (p: EditorPayload) => deliver!(p) };
}

describe("listenForFiles", () => {
  it("opens each file as it arrives and hands those that came before the page to it first, in order", () => {
    const { files, opened, arrive } = setUp();
    arrive(payload("a.png"));
    arrive(payload("b.png"));
    expect(opened).toEqual(["a.png", "b.png"]);
    const taken: Arrival[] = [];
    files.listen((arrival) => taken.push(arrival));
    arrive(payload("c.png"));
    expect(taken.map((a) => a.file.name)).toEqual(["a.png", "b.png", "c.png"]);
    expect(taken.every((a) => a.kind === "image")).toBe(true);
  });

  it("keeps the files that arrive after the page stopped listening for the next listener", () => {
    const { files, arrive } = setUp();
    const first: string[] = [];
    const stop = files.listen((arrival) => first.push(arrival.file.name));
    arrive(payload("a.png"));
    stop();
    arrive(payload("b.png"));
    const second: string[] = [];
    files.listen((arrival) => second.push(arrival.file.name));
    expect(first).toEqual(["a.png"]);
    expect(second).toEqual(["b.png"]);
  });
});
