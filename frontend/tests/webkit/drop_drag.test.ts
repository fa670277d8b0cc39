// The drop page's drags from other programs in WebKitGTK, the engine the program shows the page
// in, at the collapsed window's size: a drag across the window shows the drop targets without
// flicker, resting on "Folders" opens the folder targets, and a drop on "Create New" or on a
// folder target stores the file there.
import { describe, expect, it } from "vitest";
import { FakeShelf } from "../browser/fake_shelf.ts";
import { COLLAPSED } from "../browser/drop_support.ts";
import { type DragRun, type DragStep, engineDragInPage, flickers } from "../engine_drag.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;
let shelf: FakeShelf;

// A fresh shelf of three folders with the drop page open on "Tovik".
function freshShelf() {
  native.reset();
  shelf = new FakeShelf(native, async () => {
    throw new Error("these runs send the page no events");
  });
  shelf.install();
  shelf.addMany("Tovik", 3);
  shelf.addMany("Work", 2, "doc");
  native.syncAnswers.set("get-theme", { result: "light" });
  native.syncAnswers.set("get-active-folder", { result: "Tovik" });
}

// In the page once its stack shows: the drag, and then, when `after` is given, a wait until that
// shows (the drop's files are stored by then).
const dragScript = (steps: DragStep[], file: string | null, after: string | null) => `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const drag = ${engineDragInPage.toString()};
  const shown = async (selector) => {
    for (let i = 0; !document.querySelector(selector); i++) {
      if (i > 500) throw new Error(selector + " did not show");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  addEventListener("load", async () => {
    try {
      await shown(".stored-file");
      const run = await drag([${JSON.stringify(steps)}, ${JSON.stringify(file)}]);
      if (${JSON.stringify(after)}) await shown(${JSON.stringify(after)});
      post({ run });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

async function dragInWebKit(steps: DragStep[], file: string | null = null, after: string | null = null): Promise<DragRun> {
  const messages = await runInWebKit(webkitRunner(), `${served.url()}/drop_window/index.html`, dragScript(steps, file, after), {
    size: COLLAPSED,
    software: true,
  });
  const run = messages.find((m) => m.run)?.run as DragRun | undefined;
  if (!run) throw new Error("the page posted no drag");
  return run;
}

// Down the collapsed window's drop zone (its box at that size), wobbling across the elements' edges.
const down: DragStep[] = Array.from({ length: 24 }, (_, i) => ({
  point: [132 + ((i % 3) - 1) * 20, 20 + i * 9] as [number, number],
}));
const toFolderTargets: DragStep[] = [
  { to: ".drop-zone" },
  { to: ".drop-targets__folders" },
  { rest: true, until: ".drop-targets__grid" },
];

describe("drags from other programs in WebKitGTK", () => {
  it("cross the window with the drop targets shown and no flicker", async () => {
    freshShelf();
    const run = await dragInWebKit(down, "a.png");
    expect(run.samples.some((s) => s.targets)).toBe(true);
    expect(flickers(run.samples)).toEqual([]);
  });

  it("open the folder targets on Folders and file a drop on Create New into a new folder", async () => {
    freshShelf();
    const run = await dragInWebKit(
      [...toFolderTargets, { to: '.drop-targets__grid [data-folder="Create New"] .folder-tile__create' }, { drop: true }],
      "fresh.png",
      '.stored-file[data-path$="fresh.png"]',
    );
    expect(flickers(run.samples)).toEqual([]);
    const stored = shelf.files.find((f) => f.name === "fresh.png");
    expect(stored?.folder).toMatch(/^\d{1,2}\.\d{1,2}\.\d{4}-\d{1,2}\.\d{1,2}\.\d{1,2}$/);
    expect(native.calls.filter((c) => c.channel === "set-active-folder").at(-1)?.args).toEqual([stored?.folder]);
  });

  it("store a drop on a folder target in that folder", async () => {
    freshShelf();
    await dragInWebKit(
      [...toFolderTargets, { to: '.drop-targets__grid [data-folder="Work"] .folder-tile__name' }, { drop: true }],
      "w.png",
      '.stored-file[data-path$="w.png"]',
    );
    expect(shelf.files.filter((f) => f.name === "w.png").map((f) => f.folder)).toEqual(["Work"]);
  });

  it("scroll the folder targets while the drag rests near their bottom edge, and drop on the last", async () => {
    freshShelf();
    for (let i = 1; i <= 11; i++) shelf.add(`Folder ${String(i).padStart(2, "0")}`, `f${i}.txt`);
    const script = `(() => {
      ${scriptPrelude}
      (${installFetchBridge.toString()})();
      const drag = ${engineDragInPage.toString()};
      // Up to 30 s: a loaded machine gives a software-painted page few frames.
      const until = async (test, what) => {
        for (let i = 0; !test(); i++) {
          if (i > 1500) throw new Error(what);
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      };
      addEventListener("load", async () => {
        try {
          await until(() => document.querySelector(".stored-file"), "no tiles");
          await drag([${JSON.stringify(toFolderTargets)}, "late.png"]);
          const grid = document.querySelector(".drop-targets__grid");
          const box = grid.getBoundingClientRect();
          const end = grid.scrollHeight - grid.clientHeight;
          await drag([[{ point: [box.left + box.width / 2, box.bottom - 6] }], null]);
          // The drag rests: no more events, the targets go on scrolling on their own.
          await until(() => grid.scrollTop >= end, "the targets stopped at " + grid.scrollTop + " of " + end);
          await drag([[{ to: '.drop-targets__grid [data-folder="Folder 11"] .folder-tile__name' }, { drop: true }], null]);
          await until(() => document.querySelector('.stored-file[data-path$="late.png"]'), "the drop was not stored");
          post({ end, bottom: box.bottom, height: innerHeight });
        } catch (err) {
          // WebKit's stack holds no message: both are posted.
          post({ error: String(err && err.message) + " " + String(err && err.stack) });
        }
        done();
      });
    })();`;
    const messages = await runInWebKit(webkitRunner(), `${served.url()}/drop_window/index.html`, script, { size: COLLAPSED, software: true });
    const result = messages.find((m) => m.end !== undefined) as { end: number; bottom: number; height: number } | undefined;
    expect(result!.end).toBeGreaterThan(0);
    expect(result!.bottom).toBeLessThanOrEqual(result!.height);
    expect(shelf.files.filter((f) => f.name === "late.png").map((f) => f.folder)).toEqual(["Folder 11"]);
  });
});
