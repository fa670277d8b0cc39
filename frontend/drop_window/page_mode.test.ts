import { describe, expect, it } from "vitest";
import { idle, type Layers, layers, type PageEvent, type PageMode, reducePageMode, shownFiles } from "./page_mode";
import type { PageRecord } from "./records";

const run = (events: PageEvent[], from: PageMode = idle) => events.reduce(reducePageMode, from);

const record = (name: string): PageRecord =>
  ({ name, folder: "Tovik", path: `/__tovik/storage/Tovik%2F${name}`, size: 1 }) as PageRecord;
const a = record("a.png");
const b = record("b.png");

const over: PageEvent = { type: "drag-over" };
const outStarted: PageEvent = { type: "drag-out-started", paths: [a.path] };

describe("the drop page's modes", () => {
  it.each<[string, PageEvent[], Partial<PageMode>]>([
    ["an outside drag over the window", [over], { dragOver: true }],
    ["that drag leaving the window", [over, { type: "targets-hovered", over: true }, { type: "drag-gone" }], {
      dragOver: false,
      dragOverTargets: false,
    }],
    ["a drag off the zone onto the targets", [over, { type: "targets-hovered", over: true }, { type: "drag-off-zone" }], {
      dragOver: false,
      dragOverTargets: true,
    }],
    ["a drop on the zone", [over, { type: "dropped" }], { dragOver: false }],
    ["a drop on a folder leaves the folders view", [{ type: "folders-shown", show: true }, over, { type: "targets-hovered", over: true }, { type: "dropped-to-folder" }], {
      dragOver: false,
      dragOverTargets: false,
      showFolders: false,
    }],
    ["no drag-over while the page's own files are dragged out", [outStarted, over], {
      dragOver: false,
      dragOut: { paths: [a.path], leaving: false },
    }],
    ["a drag-out clears a stale drag-over", [over, outStarted], {
      dragOver: false,
      dragOut: { paths: [a.path], leaving: false },
    }],
    ["a drag-out that stays on the shelf ends at once", [outStarted, { type: "drag-out-ended", outside: true, stays: true }], {
      dragOut: null,
    }],
    ["a drag-out dropped inside ends at once", [outStarted, { type: "drag-out-ended", outside: false, stays: true }], {
      dragOut: null,
    }],
    ["files leaving the shelf stay hidden until the list arrives", [outStarted, { type: "drag-out-ended", outside: true, stays: false }], {
      dragOut: { paths: [a.path], leaving: true },
    }],
    ["the list event ends it", [outStarted, { type: "drag-out-ended", outside: true, stays: false }, { type: "list-arrived" }], {
      dragOut: null,
    }],
    ["an outside drag is taken again while the files leave", [outStarted, { type: "drag-out-ended", outside: true, stays: false }, over], {
      dragOver: true,
      dragOut: { paths: [a.path], leaving: true },
    }],
    ["the page's own drag-out dropped back on the window keeps the files", [outStarted, { type: "dropped" }], { dragOut: null }],
    ["the end of a drag-out drops the targets' hover", [{ type: "targets-hovered", over: true }, { type: "drag-out-ended", outside: false, stays: true }], {
      dragOverTargets: false,
    }],
    ["batch rename and back", [{ type: "batch-rename", records: [a, b] }], { renameFiles: [a, b] }],
    ["batch rename closed", [{ type: "batch-rename", records: [a] }, { type: "batch-rename-closed" }], { renameFiles: null }],
    ["a tile rename and its end", [{ type: "file-rename", path: a.path }, { type: "file-rename-done" }], { renamingFilePath: null }],
    ["a tile rename", [{ type: "file-rename", path: a.path }], { renamingFilePath: a.path }],
  ])("%s", (_, events, want) => {
    expect(run(events)).toEqual({ ...idle, ...want });
  });

  it("keeps the same state for an event that changes nothing", () => {
    for (const event of [{ type: "drag-gone" }, { type: "drag-off-zone" }, { type: "list-arrived" }, { type: "file-rename-done" }] as PageEvent[]) {
      expect(reducePageMode(idle, event)).toBe(idle);
    }
  });

  it("hides only the files a drag-out moved away", () => {
    const leaving = run([outStarted, { type: "drag-out-ended", outside: true, stays: false }]);
    expect(shownFiles(leaving, [a, b])).toEqual([b]);
    expect(shownFiles(run([outStarted]), [a, b])).toEqual([a, b]);
  });
});

describe("what the window shows", () => {
  const none: Layers = {
    screen: "drop",
    files: false,
    filesHidden: false,
    folders: false,
    dropTargets: false,
    header: false,
    drag: false,
    draggingOut: false,
  };
  it.each<[string, PageMode, boolean, Partial<Layers>]>([
    ["idle with files", idle, true, { files: true, header: true }],
    ["idle without files: the empty drop targets", idle, false, { dropTargets: true, header: true }],
    ["drag over: targets above the hidden files, no header", run([over]), true, {
      files: true,
      filesHidden: true,
      dropTargets: true,
      drag: true,
    }],
    ["drop targets hovered", run([{ type: "targets-hovered", over: true }]), true, {
      files: true,
      filesHidden: true,
      dropTargets: true,
      drag: true,
    }],
    ["folders view", run([{ type: "folders-shown", show: true }]), true, { folders: true, header: true }],
    ["folders view under a drag: the targets", run([{ type: "folders-shown", show: true }, over]), true, {
      dropTargets: true,
      drag: true,
    }],
    ["dragging out keeps the header", run([outStarted]), true, { files: true, header: true, draggingOut: true }],
    ["renaming", run([{ type: "batch-rename", records: [a] }]), true, { screen: "rename", files: true, header: true }],
  ])("%s", (_, mode, hasFiles, want) => {
    expect(layers(mode, hasFiles, true)).toEqual({ ...none, ...want });
  });

  it("shows no header before the first list", () => {
    expect(layers(idle, false, false).header).toBe(false);
  });
});
