import { describe, expect, it } from "vitest";
import { HISTORY_LIMIT } from "./constants";
import type { EditDocument } from "./document";
import { type History, INITIAL_HISTORY, historyReducer, isDirty } from "./history";

const rotate = (doc: EditDocument): EditDocument => ({ ...doc, rotation: ((doc.rotation + 90) % 360) as 0 });
const change = (state: History) => historyReducer(state, { type: "change", update: rotate });

describe("historyReducer", () => {
  it("the 101st change drops the oldest version and undo stops after 100 steps", () => {
    let state = INITIAL_HISTORY;
    for (let i = 0; i < HISTORY_LIMIT + 1; i++) state = change(state);
    expect(state.past).toHaveLength(HISTORY_LIMIT);
    expect(state.past[0]?.id).toBe(1);
    let undone = 0;
    for (;;) {
      const next = historyReducer(state, { type: "undo" });
      if (next === state) break;
      state = next;
      undone += 1;
    }
    expect(undone).toBe(HISTORY_LIMIT);
    expect(state.present.id).toBe(1);
  });

  it("a change that yields the same document makes no step", () => {
    expect(historyReducer(INITIAL_HISTORY, { type: "change", update: (doc) => doc })).toBe(INITIAL_HISTORY);
  });

  it("a change after undo clears the future", () => {
    const state = change(historyReducer(change(change(INITIAL_HISTORY)), { type: "undo" }));
    expect(state.future).toEqual([]);
    expect(state.present.id).toBe(3);
  });

  it.each([
    ["saved", [] as const, false],
    ["undo after saving", ["undo"] as const, true],
    ["undo then redo", ["undo", "redo"] as const, false],
    ["a new step", ["change"] as const, true],
  ])("dirtiness around the saved version: %s", (_name, steps, dirty) => {
    let state = change(change(INITIAL_HISTORY));
    state = historyReducer(state, { type: "saved", id: state.present.id });
    for (const step of steps) state = step === "change" ? change(state) : historyReducer(state, { type: step });
    expect(isDirty(state)).toBe(dirty);
  });

  it("starts clean and undo or redo with nothing to step is no change", () => {
    expect(isDirty(INITIAL_HISTORY)).toBe(false);
    expect(historyReducer(INITIAL_HISTORY, { type: "undo" })).toBe(INITIAL_HISTORY);
    expect(historyReducer(INITIAL_HISTORY, { type: "redo" })).toBe(INITIAL_HISTORY);
  });
});
