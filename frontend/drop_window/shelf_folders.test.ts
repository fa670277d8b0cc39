import { describe, expect, it, vi } from "vitest";
import type { StoredFile } from "./records";
import { type FoldersSide, ShelfFolders } from "./shelf_folders";

const file = (folder: string, name: string, createdAt = 1): StoredFile => ({
  name,
  folder,
  path: `storage/${folder}/${name}`,
  createdAt,
  size: 1,
});

function sideWith(lists: unknown[], settingsFolder = "") {
  const side = {
    getStoredFiles: vi.fn(() => Promise.resolve(lists.shift() ?? [])),
    getActiveFolder: vi.fn(() => settingsFolder),
    setActiveFolder: vi.fn(),
  } satisfies FoldersSide;
  return side;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const names = (folders: ShelfFolders) => folders.snapshot.folders.map((f) => [f.name, f.files.map((r) => r.name)]);

describe("the drop page's folders", () => {
  it("takes the list asked for before the page mounted, then asks the native side", async () => {
    const side = sideWith([[file("B", "b.png")]]);
    const folders = new ShelfFolders(side, () => 5, { list: Promise.resolve([file("A", "a.png")]) });
    folders.reload();
    await flush();
    expect(names(folders)).toEqual([["A", ["a.png"]]]);
    expect(side.getStoredFiles).not.toHaveBeenCalled();
    folders.reload();
    await flush();
    expect(side.getStoredFiles).toHaveBeenCalledTimes(1);
    expect(folders.snapshot.active?.name).toBe("B");
  });

  it("shows the first answers at once when made with them, and starts without asking again", async () => {
    const side = sideWith([[file("C", "c.png")]], "A");
    const list = [file("A", "a.png", 2), file("B", "b.png", 1)];
    const folders = new ShelfFolders(side, () => 5, { list: Promise.resolve(list), answered: { list, activeFolder: "B" } });
    expect(folders.snapshot.active?.name).toBe("B");
    expect(names(folders)).toEqual([["A", ["a.png"]], ["B", ["b.png"]]]);
    folders.start();
    await flush();
    expect(folders.snapshot.active?.name).toBe("B");
    expect(side.getStoredFiles).not.toHaveBeenCalled();
    expect(side.getActiveFolder).not.toHaveBeenCalled();
    folders.reload();
    await flush();
    expect(names(folders)).toEqual([["C", ["c.png"]]]);
  });

  it("starts with the early requests when made before their answers", async () => {
    const side = sideWith([]);
    const folders = new ShelfFolders(side, () => 5, { list: Promise.resolve([file("A", "a.png")]), activeFolder: Promise.resolve("A") });
    expect(folders.snapshot.active).toBeNull();
    folders.start();
    await flush();
    expect(folders.snapshot.active?.name).toBe("A");
    expect(side.getStoredFiles).not.toHaveBeenCalled();
  });

  it.each([
    ["the folder asked for early", () => Promise.resolve("B"), "B"],
    ["the settings' folder read then, when the early request failed", () => Promise.reject(new Error("gone")), "C"],
    ["the settings' folder read then, when the early answer is no name", () => Promise.resolve(null), "C"],
  ])("chooses first %s", async (_, early, shown) => {
    const side = sideWith([], "C");
    const list = Promise.resolve([file("A", "a.png", 3), file("B", "b.png", 2), file("C", "c.png", 1)]);
    const folders = new ShelfFolders(side, () => 5, { list, activeFolder: early() });
    folders.reload();
    await flush();
    expect(folders.snapshot.active?.name).toBe(shown);
    expect(side.getActiveFolder).toHaveBeenCalledTimes(shown === "B" ? 0 : 1);
    expect(side.setActiveFolder).not.toHaveBeenCalled();
  });

  it("takes the early folder for the first list only, and reads the settings' folder afresh later", async () => {
    const side = sideWith([[file("B", "b.png", 2), file("C", "c.png", 1)]], "C");
    const folders = new ShelfFolders(side, () => 5, { list: Promise.resolve([file("A", "a.png")]), activeFolder: Promise.resolve("B") });
    folders.reload();
    await flush();
    expect(folders.snapshot.active?.name).toBe("A");
    folders.reload();
    await flush();
    expect(folders.snapshot.active?.name).toBe("C");
  });

  it.each([
    ["the settings' folder when it is listed", "B", "B", []],
    ["the first folder, told to the native side, when the settings name none listed", "C", "A", ["A"]],
  ])("shows %s", async (_, settings, shown, told) => {
    const side = sideWith([[file("A", "a.png", 2), file("B", "b.png", 1)]], settings);
    const folders = new ShelfFolders(side, () => 5);
    folders.reload();
    await flush();
    expect(folders.snapshot.active?.name).toBe(shown);
    expect(side.setActiveFolder.mock.calls.map(([name]) => name)).toEqual(told);
  });

  it("asks for the whole list once after a patch that does not follow", async () => {
    const side = sideWith([[file("A", "a.png")], [file("A", "a.png"), file("A", "c.png", 2)]]);
    const folders = new ShelfFolders(side, () => 5);
    folders.reload();
    await flush();
    const patch = { removed: [], changed: [{ at: 0, file: file("A", "c.png", 2) }] };
    expect(folders.listEvent(patch, 7)).toBe(false);
    expect(folders.listEvent(patch, 8)).toBe(false);
    await flush();
    expect(side.getStoredFiles).toHaveBeenCalledTimes(2);
    expect(names(folders)).toEqual([["A", ["c.png", "a.png"]]]);
  });

  it("says when a list event changed the shown folder's files", async () => {
    const folders = new ShelfFolders(sideWith([]), () => 5);
    expect(folders.listEvent([file("A", "a.png")], 1)).toBe(false);
    expect(folders.listEvent({ removed: [], changed: [{ at: 1, file: file("B", "b.png", 0) }] }, 2)).toBe(false);
    expect(folders.listEvent({ removed: ["storage/A/a.png"], changed: [{ at: 0, file: file("A", "d.png") }] }, 3)).toBe(true);
    expect(names(folders)).toEqual([["A", ["d.png"]], ["B", ["b.png"]]]);
  });

  it("shows files just stored in the active folder until the next list", () => {
    const folders = new ShelfFolders(sideWith([]), () => 9);
    folders.listEvent([file("A", "a.png")], 1);
    const seen = vi.fn();
    folders.subscribe(seen);
    folders.addStored([{ name: "n.png", folder: "A", path: "/__tovik/storage/A%2Fn.png", size: 1 } as never], "A");
    expect(seen).toHaveBeenCalled();
    expect(folders.snapshot.active?.files.map((r) => [r.name, r.createdAt])).toEqual([["n.png", 9], ["a.png", 1]]);
    folders.listEvent([file("A", "a.png")], 2);
    expect(names(folders)).toEqual([["A", ["a.png"]]]);
  });

  it("makes a chosen folder active before the list holds it", () => {
    const side = sideWith([]);
    const folders = new ShelfFolders(side, () => 5);
    const record = { name: "n.png", folder: "New", path: "/__tovik/storage/New%2Fn.png", size: 1 } as never;
    folders.choose("New", [record]);
    expect(folders.snapshot.active).toEqual({ name: "New", files: [record] });
    expect(side.setActiveFolder).toHaveBeenCalledWith("New");
  });
});
