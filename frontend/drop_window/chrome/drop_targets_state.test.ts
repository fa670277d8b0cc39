import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DropTargetsState, type DropTargetsView } from "./drop_targets_state";

let flags: boolean[];
let view: DropTargetsView;
let state: DropTargetsState;

beforeEach(() => {
  vi.useFakeTimers();
  flags = [];
  state = new DropTargetsState(
    (over) => flags.push(over),
    (v) => (view = v),
    { set: (fn, ms) => setTimeout(fn, ms) as unknown as number, clear: (id) => clearTimeout(id) },
  );
  view = state.current;
});
afterEach(() => {
  vi.useRealTimers();
});

type Step = ["over"] | ["leave"] | ["hover", string, boolean] | ["wait", number] | ["close"] | ["drop"];

function run(steps: Step[]) {
  for (const step of steps) {
    if (step[0] === "over") state.buttonHover(true);
    else if (step[0] === "leave") state.buttonHover(false);
    else if (step[0] === "hover") state.targetHover(step[1], step[2]);
    else if (step[0] === "wait") vi.advanceTimersByTime(step[1]);
    else if (step[0] === "close") state.close();
    else state.dropped();
  }
  return { open: view.foldersOpen, button: view.buttonHovered, hovered: [...view.hovered], flags };
}

describe("drop targets", () => {
  it.each<[string, Step[], boolean, boolean, string[], boolean[]]>([
    ["a short hover opens nothing", [["over"], ["wait", 249]], false, true, [], [true]],
    ["250 ms on the button opens the folders", [["over"], ["over"], ["wait", 250]], true, true, [], [true]],
    [
      "leaving and coming back starts the 250 ms anew",
      [["over"], ["wait", 200], ["leave"], ["over"], ["wait", 200]],
      false,
      true,
      [],
      [true, false, true],
    ],
    ["a leave without a hover changes nothing", [["leave"]], false, false, [], []],
    [
      "100 ms without a hovered target lets go of the drag",
      [["over"], ["wait", 250], ["wait", 99]],
      true,
      true,
      [],
      [true],
    ],
    ["and after 100 ms it does", [["over"], ["wait", 250], ["wait", 100]], true, true, [], [true, false]],
    [
      "a hovered target holds it",
      [["over"], ["wait", 250], ["hover", "Work", true], ["wait", 500]],
      true,
      true,
      ["Work"],
      [true],
    ],
    [
      "the wait starts again when the hover map changes",
      [["over"], ["wait", 250], ["hover", "Work", true], ["hover", "Work", false], ["wait", 99]],
      true,
      true,
      [],
      [true],
    ],
    [
      "a drop closes the targets and lets go",
      [["over"], ["wait", 250], ["hover", "", true], ["drop"], ["wait", 500]],
      false,
      false,
      [],
      [true, false],
    ],
    ["the end of the drag closes them", [["over"], ["wait", 250], ["close"], ["wait", 500]], false, false, [], [true]],
    ["an end before the timer opens nothing", [["over"], ["close"], ["wait", 500]], false, false, [], [true]],
  ])("%s", (_name, steps, open, button, hovered, expected) => {
    expect(run(steps)).toEqual({ open, button, hovered, flags: expected });
  });
});
