import { describe, expect, it } from "vitest";
import { applyToastPayload, cardTexts, closeDelayMs, initialToastState, offersFolder, pillLabel, type ToastState } from "./toast_state";

const start = { state: "progress", progress: 0, fileName: "12 files", folderName: "Work", actionLabel: "Copying" } as const;
const reset = { state: "progress", progress: 0, fileName: "", folderName: "", actionLabel: "Moving" } as const;

describe("toast payloads", () => {
  it.each([
    ["a start restarts the timer and collapses", initialToastState, start, { collapse: true, timer: "restart" }],
    ["the reset after a hide stops the timer", { ...initialToastState, ...start }, reset, { collapse: true, timer: "stop" }],
    ["every progress report restarts it", { ...initialToastState, ...start }, { state: "progress", progress: 40 }, { collapse: false, timer: "restart" }],
    ["done restarts it for its own delay", { ...initialToastState, ...start }, { state: "done" }, { collapse: false, timer: "restart" }],
    ["error after done restarts it", { ...initialToastState, state: "done" }, { state: "error", errorMessage: "x" }, { collapse: false, timer: "restart" }],
    ["a second done changes nothing", { ...initialToastState, state: "done" }, { state: "done" }, { collapse: false, timer: "keep" }],
  ] as const)("%s", (_name, prev, payload, step) => {
    const got = applyToastPayload(prev as ToastState, payload as Partial<ToastState>);
    expect({ collapse: got.collapse, timer: got.timer }).toEqual(step);
    expect(got.state).toEqual({ ...prev, ...payload });
  });

  it("closes a done toast after 3 s and the others after 10 s", () => {
    expect([closeDelayMs("done"), closeDelayMs("progress"), closeDelayMs("error")]).toEqual([3000, 10000, 10000]);
  });
});

describe("toast texts", () => {
  const progress = (over: Partial<ToastState>): ToastState => ({ ...initialToastState, ...over });
  const name30 = "abcdefghijklmnopqrstuvwxyz1234";

  it.each([
    [progress({ fileName: name30, actionLabel: "Copying" }), "Copying abcdefghijklmnop…", name30.slice(0, 28) + "…", "Copying…"],
    [progress({ fileName: "a.png", actionLabel: "Moving", folderName: "Holiday photos from 2026" }), "Moving a.png", "a.png", "Moving to Holiday photos from …"],
    [progress({ fileName: "a.png", actionLabel: "", folderName: "Work" }), "Moving a.png", "a.png", "Moving to Work"],
    [progress({ fileName: "3 PDFs", actionLabel: "Merging", folderName: "Work" }), "Merging 3 PDFs", "3 PDFs", "Merging…"],
    [progress({ state: "done" }), "Done", "Done.", undefined],
    [progress({ state: "error" }), "Error", "An error occurred", undefined],
    // An error's sentence is never cut.
    [progress({ state: "error", errorMessage: "x".repeat(170) }), "Error", "x".repeat(170), undefined],
    // Names are cut between the characters a reader sees.
    [progress({ fileName: "12345678901234😀 notes.png" }), "Moving 12345678901234😀 …", "12345678901234😀 notes.png", "Moving…"],
    [progress({ fileName: "123456789012345😀 notes.png" }), "Moving 123456789012345😀…", "123456789012345😀 notes.png", "Moving…"],
  ])("%#", (state, pill, title, subtitle) => {
    expect(pillLabel(state)).toBe(pill);
    expect(cardTexts(state)).toEqual(subtitle === undefined ? { title } : { title, subtitle });
  });
});

describe("the toast's actions", () => {
  it.each([
    ["a finished job", { state: "done", folderName: "" }, true],
    ["a running job", { state: "progress", folderName: "Work" }, true],
    ["a failed job with its folder", { state: "error", folderName: "Work" }, true],
    ["a refusal that names no folder", { state: "error", folderName: "" }, false],
  ] as const)("%s offers Open folder: %s", (_name, over, offered) => {
    expect(offersFolder({ ...initialToastState, ...over })).toBe(offered);
  });
});
