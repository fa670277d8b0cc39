// The toast's state on the page: what each "update-toast-state" payload does to it and to the
// close timer, and the texts it shows.
import { toastWindowSizes } from "../shared/client/constants";
import { readerCharacters } from "../shared/ui/file_kinds";

export type ToastPhase = "progress" | "done" | "error";
export type ToastLayout = "collapsed" | "expanded";

export interface ToastState {
  state: ToastPhase;
  progress: number;
  fileName: string;
  folderName: string;
  actionLabel: string;
  errorMessage?: string;
}

export const initialToastState: ToastState = {
  state: "progress",
  progress: 0,
  fileName: "",
  folderName: "",
  actionLabel: "Moving",
};

// What the close timer does after a payload: start again, stop (the toast is hidden), or go on.
export type TimerStep = "restart" | "stop" | "keep";

export interface ToastStep {
  state: ToastState;
  // The layout falls back to the pill and a pending expansion is dropped.
  collapse: boolean;
  timer: TimerStep;
}

// The start of a toast and the reset after a hide both carry progress 0; only the reset has no
// name, and a hidden toast must not keep asking to be closed.
export function applyToastPayload(prev: ToastState, payload: Partial<ToastState>): ToastStep {
  const state = { ...prev, ...payload };
  const start = payload.state === "progress" && payload.progress === 0;
  if (start && payload.fileName === "") return { state, collapse: true, timer: "stop" };
  if (start) return { state, collapse: true, timer: "restart" };
  // Every progress report keeps the toast up, so a long job still shows its result.
  if (state.state !== prev.state || state.state === "progress") {
    return { state, collapse: false, timer: "restart" };
  }
  return { state, collapse: false, timer: "keep" };
}

export const closeDelayMs = (phase: ToastPhase) => (phase === "done" ? 3000 : 10000);

export function shorten(text: string, max: number): string {
  const characters = readerCharacters(text);
  return characters.length > max ? `${characters.slice(0, max).join("")}…` : text;
}

export const shownActionLabel = (s: ToastState) => s.actionLabel || "Moving";

export function pillLabel(s: ToastState): string {
  if (s.state === "done") return "Done";
  if (s.state === "error") return "Error";
  return `${shownActionLabel(s)} ${shorten(s.fileName, 16)}`;
}

const labelsWithTarget = new Set(["Moving", "Copying", "Adding"]);

export function cardTexts(s: ToastState): { title: string; subtitle?: string } {
  if (s.state === "done") return { title: "Done." };
  // An error is a sentence that must be read whole: the card wraps it and never cuts it.
  if (s.state === "error") return { title: s.errorMessage || "An error occurred" };
  const label = shownActionLabel(s);
  const subtitle =
    labelsWithTarget.has(label) && s.folderName
      ? `${label} to ${shorten(s.folderName, 20)}`
      : `${label}…`;
  return { title: shorten(s.fileName, 28), subtitle };
}

// "Open folder" fits a job's result, and a failed job only when it had a folder to show; a
// refusal that named no folder offers nothing to open.
export const offersFolder = (s: ToastState) => s.state !== "error" || s.folderName !== "";

export const toastSize = (layout: ToastLayout, phase: ToastPhase) => toastWindowSizes[layout][phase];
