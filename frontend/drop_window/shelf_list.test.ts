import { describe, expect, it } from "vitest";
import { type FolderEntry, type PageRecord, processFiles, type StoredFile } from "./records";
import { type ListPatch, ShelfList } from "./shelf_list";

const file = (folder: string, name: string, createdAt: number, extra: Partial<StoredFile> = {}): StoredFile => ({
  name,
  path: folder ? `storage/${folder}/${name}` : `storage/${name}`,
  ...(folder ? { folder } : {}),
  createdAt,
  size: 1,
  ...extra,
});

// The patch the native side sends: the paths gone, and the files new, changed or out of the
// order of those kept, at their places.
function diff(before: readonly StoredFile[], after: readonly StoredFile[]): ListPatch {
  const place = new Map(before.map((f, i) => [f.path, i]));
  const listed = new Set(after.map((f) => f.path));
  let last = -1;
  const changed = after.flatMap((f, at) => {
    const was = place.get(f.path);
    if (was !== undefined && was > last && JSON.stringify(before[was]) === JSON.stringify(f)) {
      last = was;
      return [];
    }
    if (was !== undefined && was > last) last = was;
    return [{ at, file: f }];
  });
  return { removed: before.filter((f) => !listed.has(f.path)).map((f) => f.path), changed };
}

// A decoded event brings fresh objects.
const sent = <T>(value: T): T => structuredClone(value);
const names = (entries: FolderEntry[]) => entries.map((e) => [e.name, e.files.map((f) => f.name)]);

// A small pseudo-random sequence, the same every run.
function randomOf(seed: number) {
  let state = seed;
  return (n: number) => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return state % n;
  };
}

describe("ShelfList", () => {
  it("after any sequence of patches shows what the whole list shows", () => {
    const pick = randomOf(20261217);
    const folders = ["Tovik", "Alpha", "Zed", ""];
    let next = 0;
    const fresh = () => file(folders[pick(folders.length)]!, `f${next++}.png`, pick(4));
    let list = Array.from({ length: 40 }, fresh);
    const shelf = new ShelfList();
    let shown = shelf.event(sent(list), 1, []);
    for (let step = 2; step < 600; step++) {
      const after = [...list];
      for (let edits = 1 + pick(step % 25 === 0 ? 30 : 4); edits > 0; edits--) {
        const at = pick(after.length + 1);
        const kind = pick(5);
        if (kind === 0 || after.length === 0) after.splice(at, 0, fresh());
        else if (kind === 1) after.splice(at % after.length, 1);
        else if (kind === 2) after[at % after.length] = { ...after[at % after.length]!, createdAt: pick(4) };
        else if (kind === 3) after[at % after.length] = { ...after[at % after.length]!, thumbnailPath: `.thumbnails/${step}.png` };
        else after.splice(pick(after.length + 1), 0, ...after.splice(at % after.length, 1));
      }
      shown = shelf.event(sent(diff(list, after)), step, shown!);
      expect(shown, `step ${step}`).not.toBeNull();
      expect(shown).toEqual(processFiles(after).folders);
      list = after;
    }
  });

  const shelfOf = (list: StoredFile[]) => {
    const shelf = new ShelfList();
    return { shelf, shown: shelf.event(sent(list), 7, [])! };
  };
  const list = [file("A", "a1", 5), file("A", "a2", 5), file("A", "a3", 3), file("B", "b1", 4)];

  it("keeps the entries and records a patch does not touch", () => {
    const { shelf, shown } = shelfOf(list);
    const added = [...list, file("B", "b2", 9)];
    const next = shelf.event(sent(diff(list, added)), 8, shown)!;
    expect(next[0]).toBe(shown[0]);
    expect(next[1]!.files[1]).toBe(shown[1]!.files[0]);
    expect(names(next)).toEqual([
      ["A", ["a1", "a2", "a3"]],
      ["B", ["b2", "b1"]],
    ]);
  });

  it("refuses a patch that does not follow the list it holds, until a whole list comes", () => {
    const { shelf, shown } = shelfOf(list);
    const after = list.slice(1);
    expect(shelf.event(sent(diff(list, after)), 9, shown)).toBeNull();
    expect(shelf.inStep).toBe(false);
    expect(shelf.event(sent(diff(list, after)), 10, shown)).toBeNull();
    // The list request's answer is the native side's list, but numbered by no event.
    const answered = shelf.whole(sent(after), null, shown);
    expect(names(answered)).toEqual(names(processFiles(after).folders));
    expect(shelf.event(sent(diff(after, list)), 11, answered)).toBeNull();
    expect(names(shelf.event(sent(list), 12, answered)!)).toEqual(names(shown));
    expect(shelf.inStep).toBe(true);
  });

  it("refuses a patch whose places do not fit the list", () => {
    const { shelf, shown } = shelfOf(list);
    const patch = { removed: [], changed: [{ at: 9, file: file("A", "x", 1) }] };
    expect(shelf.event(sent(patch), 8, shown)).toBeNull();
    expect(shelf.inStep).toBe(false);
  });

  it("drops the records shown before they were listed at the next patch", () => {
    const { shelf, shown } = shelfOf(list);
    const stored: PageRecord = { ...processFiles([file("B", "new", 0)]).images[0]! };
    const optimistic = shelf.addOptimistic(shown, [stored], "B", 100);
    expect(names(optimistic)).toEqual([
      ["A", ["a1", "a2", "a3"]],
      ["B", ["new", "b1"]],
    ]);
    const after = [...list, file("B", "new", 2)];
    expect(shelf.event(sent(diff(list, after)), 8, optimistic)).toEqual(processFiles(after).folders);
  });

  it("takes the patches of removed and renamed files into its list", () => {
    const { shelf, shown } = shelfOf(list);
    const patched = shelf.patched(
      sent({ removed: ["storage/A/a1"], renamed: [{ from: "storage/A/a3", file: file("A", "z", 3) }] }),
      shown,
    );
    expect(names(patched)).toEqual([
      ["A", ["a2", "z"]],
      ["B", ["b1"]],
    ]);
    // The native side's list holds "z" where "a3" was; its listing puts it last.
    const held = [list[1]!, file("A", "z", 3), list[3]!];
    const after = [list[1]!, list[3]!, file("A", "z", 3), file("A", "y", 3)];
    expect(shelf.event(sent(diff(held, after)), 8, patched)).toEqual(processFiles(after).folders);
  });
});
