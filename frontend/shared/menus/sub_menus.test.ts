import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { CloudKey } from "./records";
import { SubMenus } from "./sub_menus";

let sent: unknown[][];
let menus: SubMenus;
const at = { x: 190, y: 40 };
const anchor = () => at;

beforeEach(() => {
  vi.useFakeTimers();
  sent = [];
  const log =
    (name: string) =>
    (...args: unknown[]) =>
      sent.push([name, ...args]);
  menus = new SubMenus(
    {
      openPdfTools: log("open-pdf-tools"),
      cancelClosePdfTools: log("cancel-close-pdf-tools"),
      scheduleClosePdfTools: log("schedule-close-pdf-tools"),
      openCloudActions: log("open-cloud-actions"),
      cancelCloseCloudActions: log("cancel-close-cloud-actions"),
      scheduleCloseCloudActions: log("schedule-close-cloud-actions"),
    },
    () => {},
    { set: (fn, ms) => setTimeout(fn, ms) as unknown as number, clear: (id) => clearTimeout(id) },
  );
});
afterEach(() => vi.useRealTimers());

type Step = ["pdf-enter"] | ["pdf-leave"] | ["cloud-enter", CloudKey] | ["cloud-leave"] | ["wait", number] | ["pdf-closed"] | ["back"];

function run(steps: Step[]) {
  for (const step of steps) {
    if (step[0] === "pdf-enter") menus.pdfEnter(anchor);
    else if (step[0] === "pdf-leave") menus.pdfLeave();
    else if (step[0] === "cloud-enter") menus.cloudEnter(step[1], anchor);
    else if (step[0] === "cloud-leave") menus.cloudLeave();
    else if (step[0] === "wait") vi.advanceTimersByTime(step[1]);
    else if (step[0] === "pdf-closed") menus.pdfClosed();
    else menus.closeOpen();
  }
  return { opened: sent.filter(([c]) => String(c).startsWith("open")), marks: menus.current };
}

it.each<[string, Step[], unknown[][], object]>([
  ["150 ms on PDF tools opens nothing", [["pdf-enter"], ["wait", 150], ["pdf-leave"], ["wait", 500]], [], { pdfOpen: false, openCloud: null }],
  ["200 ms opens PDF tools", [["pdf-enter"], ["wait", 200]], [["open-pdf-tools", at]], { pdfOpen: true, openCloud: null }],
  [
    "re-entering while it is marked open opens it again at once",
    [["pdf-enter"], ["wait", 200], ["pdf-leave"], ["pdf-enter"]],
    [["open-pdf-tools", at], ["open-pdf-tools", at]],
    { pdfOpen: true, openCloud: null },
  ],
  [
    "a cloud opens 200 ms after PDF tools is left for it",
    [["pdf-enter"], ["wait", 200], ["pdf-leave"], ["cloud-enter", "drive"], ["wait", 199]],
    [["open-pdf-tools", at]],
    { pdfOpen: false, openCloud: null },
  ],
  [
    "switching between clouds is at once",
    [["cloud-enter", "drive"], ["wait", 200], ["cloud-leave"], ["cloud-enter", "dropbox"]],
    [
      ["open-cloud-actions", "drive", at],
      ["open-cloud-actions", "dropbox", at],
    ],
    { pdfOpen: false, openCloud: "dropbox" },
  ],
  ["the open cloud's row again opens nothing", [["cloud-enter", "drive"], ["wait", 200], ["cloud-enter", "drive"], ["wait", 500]], [["open-cloud-actions", "drive", at]], { pdfOpen: false, openCloud: "drive" }],
  ["a closed event clears the mark", [["pdf-enter"], ["wait", 200], ["pdf-closed"]], [["open-pdf-tools", at]], { pdfOpen: false, openCloud: null }],
])("%s", (_name, steps, opened, marks) => {
  expect(run(steps)).toEqual({ opened, marks });
});

it("leaving an open sub-menu's row, or going back, schedules its close", () => {
  run([["pdf-enter"], ["wait", 200]]);
  sent = [];
  run([["pdf-leave"], ["back"]]);
  expect(sent).toEqual([["schedule-close-pdf-tools"], ["schedule-close-pdf-tools"]]);
});
