import { describe, expect, it } from "vitest";
import { type PressEvent, type PressOutcome, type PressState, pressStep } from "./press";

function run(events: PressEvent[]): PressOutcome[] {
  let state: PressState = { kind: "idle" };
  const outcomes: PressOutcome[] = [];
  for (const e of events) {
    const [next, outcome] = pressStep(state, e);
    state = next;
    if (outcome !== "none") outcomes.push(outcome);
  }
  return outcomes;
}

describe("a press", () => {
  it.each([
    ["released in place is a click", [{ type: "down", x: 0, y: 0 }, { type: "up" }], ["click"]],
    ["moved under 5 px is still a click", [{ type: "down", x: 0, y: 0 }, { type: "move", x: 3, y: 3 }, { type: "up" }], ["click"]],
    ["moved 5 px becomes one drag", [{ type: "down", x: 0, y: 0 }, { type: "move", x: 3, y: 4 }, { type: "move", x: 30, y: 4 }, { type: "up" }], ["drag"]],
    ["cancelled is nothing", [{ type: "down", x: 0, y: 0 }, { type: "cancel" }, { type: "up" }], []],
    ["a move without a press is nothing", [{ type: "move", x: 50, y: 50 }], []],
  ] as [string, PressEvent[], PressOutcome[]][])("%s", (_, events, outcomes) => {
    expect(run(events)).toEqual(outcomes);
  });
});
