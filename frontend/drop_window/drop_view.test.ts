import { describe, expect, it } from "vitest";
import { collapsed, type DropView, type DropViewEvent, reduceDropView } from "./drop_view";

const run = (events: DropViewEvent[], from: DropView = collapsed) => events.reduce(reduceDropView, from);
const menu: DropViewEvent = { type: "menu-opened", path: "/a" };

describe("the drop window's view", () => {
  it.each<[string, DropViewEvent[], Partial<DropView>]>([
    ["the native side expands the window", [{ type: "expanded", expanded: true }], { expanded: true }],
    ["the back button lets the stack enter", [{ type: "collapse" }], { stackEntering: true }],
    ["the stack entered", [{ type: "collapse" }, { type: "stack-entered" }], { stackEntering: false }],
    ["a file menu opens", [menu], { menuPath: "/a" }],
    ["the file menus close", [menu, { type: "menus-closed" }], { menuPath: null }],
    ["new files drop the selection", [{ type: "files-replaced" }, { type: "files-replaced" }], { selectionResetKey: 2 }],
    ["a drag-out kept on the shelf drops the selection and the menu", [menu, { type: "drag-out-ended", outside: true, stays: true }], {
      menuPath: null,
      selectionResetKey: 1,
    }],
    ["a drag-out whose files leave keeps the selection", [menu, { type: "drag-out-ended", outside: true, stays: false }], { menuPath: null }],
    ["a drag-out dropped inside keeps the selection", [{ type: "drag-out-ended", outside: false, stays: true }], {}],
  ])("%s", (_, events, want) => {
    expect(run(events)).toEqual({ ...collapsed, ...want });
  });

  it("keeps the same state for an event that changes nothing", () => {
    for (const event of [{ type: "expanded", expanded: false }, { type: "stack-entered" }, { type: "menus-closed" }] as DropViewEvent[]) {
      expect(reduceDropView(collapsed, event)).toBe(collapsed);
    }
  });
});
