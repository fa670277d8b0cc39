import { describe, expect, it } from "vitest";
import { insertAt, newName, numbersFiles, previewRows, shortName, startField, tokenize } from "./batch_rename";

const names = (list: string[], match: string, pattern: string, start = 1) =>
  list.map((name, i) => newName(name, i, list.length, { match, pattern, start }));

describe("batch rename", () => {
  it.each([
    [["a.jpg", "b.jpg", "c.png"], "", "photo-$nn", 1, ["photo-01.jpg", "photo-02.jpg", "photo-03.png"]],
    [["a.jpg", "b.jpg", "c.png"], "", "photo-$NN", 1, ["photo-03.jpg", "photo-02.jpg", "photo-01.png"]],
    [["IMG_001.jpg", "holiday.jpg"], "IMG", "Trip", 1, ["Trip_001.jpg", "holiday.jpg"]],
    [["copy of copy.png"], "copy", "", 1, [" of .png"]],
    [["a.png", "b"], "", "", 1, ["a.png", "b"]],
    [["a.png"], "", "$nN", 1, ["$nN.png"]],
    [["x$nn.jpg"], "", "$&", 1, ["x$nn.jpg"]],
    [["x$NN$&.jpg"], "", "$&-$nn", 1, ["x$NN$&-01.jpg"]],
    [["a$&b.jpg"], "$&", "$nn", 1, ["a01b.jpg"]],
    [["a.b.c"], "", "$&!", 1, ["a.b!.c"]],
    [[".hidden"], "", "$&-$nn", 1, [".hidden-01"]],
    [["name.png"], "", "$$&", 1, ["$name.png"]],
    [["a.png", "b.png"], "", "$nn$nn", 100, ["100100.png", "101101.png"]],
  ])("%j with match %j and pattern %j from %d", (list, match, pattern, start, expected) => {
    expect(names(list, match, pattern, start)).toEqual(expected);
  });

  it("numbers from the start number, padded to two digits", () => {
    const twelve = Array.from({ length: 12 }, (_, i) => `f${i}.jpg`);
    expect(names(twelve, "", "$nn", 9).map((n) => n.slice(0, -4))).toEqual(
      ["09", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"],
    );
  });

  it("reads the pattern once into tokens", () => {
    expect(tokenize("a$&b$NN$nn$n$")).toEqual([
      { kind: "text", text: "a" },
      { kind: "name" },
      { kind: "text", text: "b" },
      { kind: "descending" },
      { kind: "ascending" },
      { kind: "text", text: "$n$" },
    ]);
  });

  it.each([
    ["$nn", true],
    ["$NN", true],
    ["$nN", true],
    ["$n", false],
    ["$&", false],
    ["n$Nx", false],
  ])("pattern %j shows the start field: %s", (pattern, shown) => {
    expect(numbersFiles(pattern)).toBe(shown);
  });

  it.each([
    ["1", 5, "1", 1],
    ["0", 5, "0", 5],
    ["", 5, "", 5],
    ["1a2", 5, "12", 12],
    ["007", 5, "007", 7],
  ])("start field %j after %d shows %j and starts at %d", (typed, last, text, start) => {
    expect(startField(typed, last)).toEqual({ text, start });
  });

  it("shortens long base names in the preview", () => {
    expect(shortName("abcdefghijklmnop.jpg")).toBe("abcdefghijklmnop.jpg");
    expect(shortName("abcdefghijklmnopq.jpg")).toBe("abcdefghij...opq.jpg");
    expect(shortName(".abcdefghijklmnopqrs")).toBe(".abcdefghi...qrs");
    // Counted and cut in the characters a reader sees: an emoji is never split in two.
    expect(shortName("123456789😀 holiday notes.png")).toBe("123456789😀...tes.png");
    expect(shortName("holiday notes 2026 👍🏽.png")).toBe("holiday no...6 👍🏽.png");
  });

  it("previews the first three and the last of more than five", () => {
    const seven = ["1", "2", "3", "4", "5", "6", "7"];
    expect(previewRows(seven)).toEqual(["1", "2", "3", "...", "7"]);
    expect(previewRows(seven.slice(0, 5))).toEqual(["1", "2", "3", "4", "5"]);
  });

  it.each([
    ["ab", "$&", { start: 1, end: 1 }, "a$&b", 3],
    ["abcd", "$nn", { start: 1, end: 3 }, "a$nnd", 4],
    ["ab", "$NN", null, "ab$NN", 5],
  ])("inserts into %j the placeholder %j", (pattern, placeholder, selection, expected, caret) => {
    expect(insertAt(pattern, placeholder, selection)).toEqual({ pattern: expected, caret });
  });
});
