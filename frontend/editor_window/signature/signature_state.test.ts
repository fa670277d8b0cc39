import { describe, expect, it } from "vitest";
import { canPlace, initialSignature, reduceSignature, type SignatureEvent, type SignatureState, takesImage } from "./signature_state";

const run = (events: SignatureEvent[], from: SignatureState = initialSignature) => events.reduce(reduceSignature, from);
const png = new File([new Uint8Array([1])], "sign.png", { type: "image/png" });
const chosen: SignatureEvent = { type: "image-chosen", file: png, preview: "blob:1" };
const p = (x: number) => ({ x, y: 0 });

describe("the signature dialog's modes", () => {
  it("draws a stroke from press to release, and a move without a press draws nothing", () => {
    const drawn = run([
      { type: "stroke-moved", to: p(0) },
      { type: "stroke-started", at: p(1) },
      { type: "stroke-moved", to: p(2) },
      { type: "stroke-ended" },
      { type: "stroke-moved", to: p(3) },
      { type: "stroke-started", at: p(4) },
    ]);
    expect(drawn.strokes).toEqual([[p(1), p(2)], [p(4)]]);
    expect(run([{ type: "cleared" }], drawn).strokes).toEqual([]);
  });

  it("draws only in the draw mode", () => {
    expect(run([{ type: "mode", mode: "type" }, { type: "stroke-started", at: p(1) }]).strokes).toEqual([]);
  });

  it("keeps each mode's content while another is shown", () => {
    const state = run([
      { type: "stroke-started", at: p(1) },
      { type: "stroke-ended" },
      { type: "mode", mode: "type" },
      { type: "named", name: "Ada" },
      { type: "mode", mode: "upload" },
      chosen,
      { type: "mode", mode: "draw" },
    ]);
    expect(state).toMatchObject({ mode: "draw", strokes: [[p(1)]], name: "Ada", upload: { file: png, preview: "blob:1" } });
  });

  it.each<[string, SignatureEvent[], boolean]>([
    ["nothing drawn", [], false],
    ["a stroke", [{ type: "stroke-started", at: p(1) }], true],
    ["a name of blanks", [{ type: "mode", mode: "type" }, { type: "named", name: "   " }], false],
    ["a name", [{ type: "mode", mode: "type" }, { type: "named", name: " Ada " }], true],
    ["no image chosen", [{ type: "mode", mode: "upload" }], false],
    ["an image", [{ type: "mode", mode: "upload" }, chosen], true],
    ["an image being made", [{ type: "mode", mode: "upload" }, chosen, { type: "placing" }], false],
    ["a failed image", [{ type: "mode", mode: "upload" }, chosen, { type: "placing" }, { type: "place-failed", error: "x" }], true],
  ])("places with %s: %s", (_, events, placeable) => {
    expect(canPlace(run(events))).toBe(placeable);
  });

  it("refuses an image of another kind and keeps the one chosen before", () => {
    const gif = new File([new Uint8Array([1])], "sign.gif", { type: "image/gif" });
    expect(takesImage(gif)).toBe(false);
    expect(takesImage(png)).toBe(true);
    const state = run([{ type: "mode", mode: "upload" }, chosen, { type: "image-refused" }]);
    expect(state).toMatchObject({ error: "Use a PNG, JPEG or WebP image", upload: { file: png } });
    expect(run([chosen], state).error).toBe("");
  });

  it("clears the error when an image is being made", () => {
    expect(run([{ type: "place-failed", error: "The signature is empty" }, { type: "placing" }]).error).toBe("");
  });
});
