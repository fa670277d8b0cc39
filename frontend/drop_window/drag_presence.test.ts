import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DragPresence, type PresenceChange } from "./drag_presence";

// The strip lies outside the zone; the zone holds the button (with its icon) and a target.
let listening: AbortController;
let presence: DragPresence;
let changes: PresenceChange[];
let deferred: (() => void)[];
const runDeferred = () => deferred.splice(0).forEach((fn) => fn());

beforeEach(() => {
  document.body.innerHTML =
    '<div id="strip"></div><div id="zone"><button id="button"><svg id="icon"></svg></button><div id="target"></div></div>';
  listening = new AbortController();
  deferred = [];
  presence = new DragPresence((fn) => deferred.push(fn));
  presence.attach(document, listening.signal);
  changes = [];
  presence.subscribe((_under, change) => changes.push(change));
});
afterEach(() => listening.abort());

// [event, element id]: events as WebKitGTK fires them, with no related element.
type Step = [string, string];

const fire = ([type, id]: Step) =>
  document.getElementById(id)!.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));

// Moving from one element to another, in the engine's order: the new one's dragenter first.
const move = (from: string | null, to: string): Step[] => [
  ["dragenter", to],
  ...(from ? ([["dragleave", from]] as Step[]) : []),
  ["dragover", to],
];

function run(steps: Step[], watched: string) {
  const over: boolean[] = [];
  for (const step of steps) {
    fire(step);
    over.push(presence.isOver(document.getElementById(watched)));
    runDeferred();
  }
  return { over, changes, inProgress: presence.inProgress };
}

const all = (n: number, value: boolean) => Array<boolean>(n).fill(value);

describe("drag presence", () => {
  it.each<[string, Step[], string, ReturnType<typeof run>]>([
    [
      "crossing into the zone's children never leaves the zone",
      [...move(null, "zone"), ...move("zone", "button"), ...move("button", "icon"), ...move("icon", "target")],
      "zone",
      { over: all(11, true), changes: ["moved", "moved", "moved", "moved"], inProgress: true },
    ],
    [
      "a child's leave back onto the zone keeps it",
      [...move(null, "target"), ...move("target", "zone")],
      "zone",
      { over: all(5, true), changes: ["moved", "moved"], inProgress: true },
    ],
    [
      "the icon is inside the button",
      [...move(null, "button"), ...move("button", "icon")],
      "button",
      { over: all(5, true), changes: ["moved", "moved"], inProgress: true },
    ],
    [
      "leaving the button for the zone leaves the button",
      [...move(null, "button"), ...move("button", "zone")],
      "button",
      { over: [true, true, false, false, false], changes: ["moved", "moved"], inProgress: true },
    ],
    [
      "a leave with no enter before it is the drag leaving the window",
      [...move(null, "target"), ["dragleave", "target"]],
      "zone",
      { over: [true, true, false], changes: ["moved", "left"], inProgress: true },
    ],
    [
      "going to the strip leaves the zone but not the window",
      [...move(null, "zone"), ...move("zone", "strip")],
      "zone",
      { over: [true, true, false, false, false], changes: ["moved", "moved"], inProgress: true },
    ],
    [
      "coming back after leaving the window",
      [...move(null, "zone"), ["dragleave", "zone"], ...move(null, "target")],
      "zone",
      { over: [true, true, false, true, true], changes: ["moved", "left", "moved"], inProgress: true },
    ],
    [
      "a drop ends the drag",
      [...move(null, "target"), ["drop", "target"]],
      "zone",
      { over: [true, true, false], changes: ["moved", "ended"], inProgress: false },
    ],
    [
      "a drag end ends it too",
      [...move(null, "target"), ["dragend", "target"]],
      "zone",
      { over: [true, true, false], changes: ["moved", "ended"], inProgress: false },
    ],
  ])("%s", (_name, steps, watched, expected) => {
    expect(run(steps, watched)).toEqual(expected);
  });

  it("takes no leave of an element the drag is no longer over, even one removed meanwhile", () => {
    fire(["dragenter", "target"]);
    const target = document.getElementById("target")!;
    target.remove();
    fire(["dragenter", "zone"]);
    target.dispatchEvent(new Event("dragleave", { bubbles: true }));
    runDeferred();
    expect(presence.isOver(document.getElementById("zone"))).toBe(true);
    expect(changes).toEqual(["moved", "moved"]);
  });

  it("tells its listeners only after the event has reached the handlers", () => {
    const seen: string[] = [];
    document.getElementById("target")!.addEventListener("drop", () => seen.push(`handler ${changes.length}`));
    fire(["dragover", "target"]);
    fire(["drop", "target"]);
    seen.push(`after ${changes.length}`);
    runDeferred();
    expect([...seen, changes.join(" ")]).toEqual(["handler 0", "after 0", "moved ended"]);
  });

  it("forgets the drag on reset and stops listening when its signal aborts", () => {
    fire(["dragover", "target"]);
    presence.reset();
    expect([presence.under, presence.inProgress]).toEqual([null, false]);
    listening.abort();
    fire(["dragover", "target"]);
    expect(presence.under).toBeNull();
  });
});
