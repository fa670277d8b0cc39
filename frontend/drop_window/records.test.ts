import { describe, expect, it } from "vitest";
import {
  addOptimistic,
  applyStoredFilesPatch,
  chooseActiveFolder,
  type FolderEntry,
  processFiles,
  RecordCache,
  samePaths,
  type StoredFile,
} from "./records";

const file = (folder: string, name: string, createdAt: number, extra: Partial<StoredFile> = {}): StoredFile => ({
  name,
  path: `storage/${folder}/${name}`,
  folder,
  createdAt,
  size: 1,
  ...extra,
});

const names = (entries: FolderEntry[]) => entries.map((e) => [e.name, e.files.map((f) => f.name)]);

describe("processFiles", () => {
  it("groups newest first, the default folder first and the others by name", () => {
    const { images, folders } = processFiles([
      file("Alpha", "a1.png", 1),
      file("Tovik", "t1.png", 3),
      file("Alpha", "a2.png", 5),
      file("Zed", "z.png", 2),
      { name: "loose.png", path: "storage/loose.png", createdAt: 4 },
    ]);
    expect(images.map((i) => i.name)).toEqual(["a2.png", "loose.png", "t1.png", "z.png", "a1.png"]);
    expect(names(folders)).toEqual([
      ["Tovik", ["t1.png"]],
      ["Alpha", ["a2.png", "a1.png"]],
      ["Zed", ["z.png"]],
    ]);
  });

  it("keeps the received order of records with the same time", () => {
    const { folders } = processFiles([file("A", "first", 7), file("A", "second", 7), file("A", "third", 7)]);
    expect(names(folders)).toEqual([["A", ["first", "second", "third"]]]);
  });

  it("gives an empty shelf the default folder", () => {
    expect(processFiles([]).folders).toEqual([{ name: "Tovik", files: [] }]);
  });

  it("makes storage URLs of paths and thumbnails; a backslash stays part of the name", () => {
    const [record] = processFiles([
      file("My Folder", "a#1\\b.pdf", 1, { thumbnailPath: ".thumbnails/x y.png", width: 3, height: 4 }),
    ]).images;
    expect(record).toMatchObject({
      path: "/__tovik/storage/storage/My%20Folder/a%231%5Cb.pdf",
      thumbnailPath: "/__tovik/storage/.thumbnails/x%20y.png",
      width: 3,
      height: 4,
      folder: "My Folder",
    });
  });
});

describe("processFiles against the previous list", () => {
  const shelf = [file("A", "a1.png", 1), file("A", "a2.png", 2), file("B", "b.png", 3)];
  // Every list event brings fresh objects, as a decoded message does.
  const again = (list: StoredFile[]) => structuredClone(list);
  // The shelf as the page first shows it, and what the next list is compared with.
  const start = () => {
    const cache = new RecordCache();
    const first = processFiles(shelf, { cache, folders: [] });
    return { first, previous: { cache, folders: first.folders } };
  };
  const byName = <R extends { name: string }>(records: R[], name: string) => records.find((r) => r.name === name);

  it("keeps the record of an unchanged file and the entry of an unchanged folder", () => {
    const { first, previous } = start();
    const list = again(shelf);
    list[1]!.size = 99;
    const next = processFiles(list, previous);
    expect(byName(next.images, "a1.png")).toBe(byName(first.images, "a1.png"));
    expect(byName(next.images, "a2.png")).not.toBe(byName(first.images, "a2.png"));
    expect(byName(next.images, "a2.png")?.size).toBe(99);
    expect(next.folders.find((f) => f.name === "B")).toBe(first.folders.find((f) => f.name === "B"));
    expect(next.folders.find((f) => f.name === "A")).not.toBe(first.folders.find((f) => f.name === "A"));
  });

  it.each<[string, (list: StoredFile[]) => StoredFile[]]>([
    ["a file added", (list) => [...list, file("B", "new.png", 4)]],
    ["a file gone", (list) => list.slice(1)],
    ["a file moved to another folder", (list) => list.map((f, i) => (i === 0 ? { ...f, folder: "B" } : f))],
    ["a thumbnail made", (list) => list.map((f, i) => (i === 2 ? { ...f, thumbnailPath: ".thumbnails/b.png" } : f))],
    ["a file renamed in place", (list) => list.map((f, i) => (i === 0 ? { ...f, name: "renamed.png" } : f))],
  ])("gives a new folder list for %s", (_, change) => {
    const { first, previous } = start();
    const next = processFiles(change(again(shelf)), previous);
    expect(next.folders).not.toBe(first.folders);
    expect(next).toEqual(processFiles(change(again(shelf))));
  });

  it("gives the very same folder list when nothing changed", () => {
    const { first, previous } = start();
    expect(processFiles(again(shelf), previous).folders).toBe(first.folders);
  });

  it("forgets a file that left, so that its return is a record of its own", () => {
    const { first, previous } = start();
    const gone = processFiles(again(shelf).slice(1), previous);
    const back = processFiles(again(shelf), { ...previous, folders: gone.folders });
    expect(byName(back.images, "a1.png")).toEqual(byName(first.images, "a1.png"));
    expect(byName(back.images, "a1.png")).not.toBe(byName(first.images, "a1.png"));
    expect(byName(back.images, "a2.png")).toBe(byName(first.images, "a2.png"));
  });

  it("keeps one record for a path listed twice", () => {
    const { previous } = start();
    const twice = again(shelf);
    twice.push(structuredClone(shelf[0]!));
    const [one, other] = processFiles(twice, previous).images.filter((r) => r.name === "a1.png");
    expect(one).toBe(other);
  });
});

describe("samePaths", () => {
  const records = processFiles([file("A", "one.png", 2), file("A", "two.png", 1)]).images;
  it.each([
    ["the same paths", records, records.map((r) => ({ ...r })), true],
    ["another order", records, [...records].reverse(), false],
    ["one more", records, [...records, records[0]!], false],
    ["nothing beside nothing", undefined, [], true],
    ["a path with a line break beside two paths", [{ ...records[0]!, path: "a\nb" }], [
      { ...records[0]!, path: "a" },
      { ...records[1]!, path: "b" },
    ], false],
  ])("%s", (_, a, b, same) => {
    expect(samePaths(a, b)).toBe(same);
  });
});

describe("applyStoredFilesPatch", () => {
  const folders = processFiles([file("A", "one.png", 3), file("A", "two.png", 2), file("B", "b.png", 1)]).folders;

  it.each([
    ["removes a path", { removed: ["storage/A/two.png"], renamed: [] }, [["A", ["one.png"]], ["B", ["b.png"]]]],
    [
      "renames in place, even into another folder",
      { removed: [], renamed: [{ from: "storage/A/two.png", file: file("C", "moved.png", 9) }] },
      [["A", ["one.png", "moved.png"]], ["B", ["b.png"]]],
    ],
    ["drops a folder left empty", { removed: ["storage/B/b.png"], renamed: [] }, [["A", ["one.png", "two.png"]]]],
    [
      "gives the default folder when nothing is left",
      { removed: ["storage/A/one.png", "storage/A/two.png", "storage/B/b.png"], renamed: [] },
      [["Tovik", []]],
    ],
  ])("%s", (_, patch, expected) => {
    expect(names(applyStoredFilesPatch(folders, patch))).toEqual(expected);
  });

  it("keeps the entries the patch does not touch", () => {
    const next = applyStoredFilesPatch(folders, { removed: ["storage/A/one.png"], renamed: [] });
    expect(next[1]).toBe(folders[1]);
    expect(next[0]).not.toBe(folders[0]);
  });
});

describe("chooseActiveFolder", () => {
  const folders = processFiles([file("Tovik", "t", 1), file("Work", "w", 2)]).folders;
  it.each([
    ["keeps the current folder", "Work", "Tovik", { kind: "keep", name: "Work" }],
    ["takes the settings' folder when the current one went", "Gone", "Work", { kind: "settings", name: "Work" }],
    ["takes the settings' folder at start", null, "Work", { kind: "settings", name: "Work" }],
    ["falls back to the first folder", null, "Missing", { kind: "first", name: "Tovik" }],
  ])("%s", (_, current, settings, expected) => {
    const choice = chooseActiveFolder(folders, current, () => settings);
    expect({ kind: choice?.kind, name: choice?.entry.name }).toEqual(expected);
  });

  it("reads the settings only when the current folder is gone", () => {
    let reads = 0;
    chooseActiveFolder(folders, "Work", () => (reads++, ""));
    expect(reads).toBe(0);
  });
});

describe("addOptimistic", () => {
  const { images, folders } = processFiles([file("A", "old.png", 1)]);
  const added = processFiles([file("x", "new.png", 0)]).images;

  it("puts the records first with the folder and the time in seconds", () => {
    const next = addOptimistic(images, folders, added, "A", 1_700_000_123);
    expect(next.images.map((i) => [i.name, i.folder, i.createdAt])).toEqual([
      ["new.png", "A", 1_700_000_123],
      ["old.png", "A", 1],
    ]);
    expect(names(next.folders)).toEqual([["A", ["new.png", "old.png"]]]);
  });

  it("appends an entry for a folder not yet listed", () => {
    expect(names(addOptimistic(images, folders, added, "New", 5).folders)).toEqual([
      ["A", ["old.png"]],
      ["New", ["new.png"]],
    ]);
  });
});
