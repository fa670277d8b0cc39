import { describe, expect, it } from "vitest";
import { renamedName, splitName } from "./rename_name";

describe("in-place rename", () => {
  it.each([
    ["photo.png", "holiday", "holiday.png"],
    ["archive.tar.gz", "backup", "backup.gz"],
    ["README", "NOTES", "NOTES"],
    [".bashrc", "profile", "profile"],
    ["a\\b.txt", " c\\d ", "c\\d.txt"],
    ["photo.png", "   ", "photo.png"],
    ["photo.png", "", "photo.png"],
  ])("%s typed %j gives %s", (old, typed, expected) => {
    expect(renamedName(old, typed)).toBe(expected);
  });

  it("offers the base name for editing", () => {
    expect(splitName("photo.final.png")).toEqual({ base: "photo.final", extension: ".png" });
    expect(splitName(".hidden")).toEqual({ base: ".hidden", extension: "" });
  });
});
