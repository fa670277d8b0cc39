// The batch rename's new names: the pattern is read once into tokens, and each token is replaced
// by a function of the record, so text a token puts in is never read as a token again.
import { readerCharacters } from "../../shared/ui/file_kinds";
import { splitName } from "../rename_name";

export type Token =
  | { kind: "text"; text: string }
  | { kind: "name" }
  | { kind: "ascending" }
  | { kind: "descending" };

const placeholders: readonly [string, Token["kind"]][] = [
  ["$&", "name"],
  ["$NN", "descending"],
  ["$nn", "ascending"],
];

export function tokenize(pattern: string): Token[] {
  const tokens: Token[] = [];
  let text = "";
  let i = 0;
  outer: while (i < pattern.length) {
    for (const [mark, kind] of placeholders) {
      if (pattern.startsWith(mark, i)) {
        if (text !== "") tokens.push({ kind: "text", text });
        text = "";
        tokens.push({ kind } as Token);
        i += mark.length;
        continue outer;
      }
    }
    text += pattern[i];
    i += 1;
  }
  if (text !== "") tokens.push({ kind: "text", text });
  return tokens;
}

// Whether the pattern numbers the files, which shows the start field.
export function numbersFiles(pattern: string): boolean {
  return /\$[nN]{2}/.test(pattern);
}

const padded = (n: number) => String(n).padStart(2, "0");

export interface RenameRule {
  match: string;
  pattern: string;
  start: number;
}

// The new name of the record at `index` of `count`.
export function newName(name: string, index: number, count: number, rule: RenameRule): string {
  const { base, extension } = splitName(name);
  const expansion = tokenize(rule.pattern)
    .map((token) => {
      switch (token.kind) {
        case "text":
          return token.text;
        case "name":
          return base;
        case "descending":
          return padded(rule.start + (count - 1 - index));
        case "ascending":
          return padded(rule.start + index);
      }
    })
    .join("");
  // split/join replaces literally: no replacement pattern of String.replace applies.
  const renamed = rule.match !== "" ? base.split(rule.match).join(expansion) : expansion || base;
  return renamed + extension;
}

// A preview line: a long base name keeps its first 10 and last 3 characters.
export function shortName(name: string): string {
  const { base, extension } = splitName(name);
  const characters = readerCharacters(base);
  if (characters.length <= 16) return name;
  return `${characters.slice(0, 10).join("")}...${characters.slice(-3).join("")}${extension}`;
}

// The preview's rows: every name for up to five, else the first three, "..." and the last.
export function previewRows(names: readonly string[]): string[] {
  if (names.length <= 5) return names.map(shortName);
  return [...names.slice(0, 3).map(shortName), "...", shortName(names[names.length - 1]!)];
}

// The start field keeps only digits; the start number follows it while it is at least 1.
export function startField(typed: string, last: number): { text: string; start: number } {
  const text = typed.replace(/\D/g, "");
  const value = Number.parseInt(text, 10);
  return { text, start: Number.isFinite(value) && value >= 1 ? value : last };
}

// Puts a placeholder where the caret is, over any selected text; the caret goes after it.
export function insertAt(
  pattern: string,
  placeholder: string,
  selection: { start: number; end: number } | null,
): { pattern: string; caret: number } {
  if (!selection) return { pattern: pattern + placeholder, caret: pattern.length + placeholder.length };
  const next = pattern.slice(0, selection.start) + placeholder + pattern.slice(selection.end);
  return { pattern: next, caret: selection.start + placeholder.length };
}
