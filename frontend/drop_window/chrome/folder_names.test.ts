import { expect, it } from "vitest";
import { newFolderName } from "./folder_names";

it.each([
  [new Date(2026, 2, 3, 9, 5, 7), "3.3.2026-9.5.7"],
  [new Date(2026, 11, 31, 23, 59, 59), "31.12.2026-23.59.59"],
  [new Date(2027, 0, 1, 0, 0, 0), "1.1.2027-0.0.0"],
])("a drop at %s makes the folder %s", (at, name) => {
  expect(newFolderName(at)).toBe(name);
});
