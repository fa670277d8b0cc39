// What the pages offer for a file, decided from its name, and how sizes and names are shown.
import { SupporedFileFormatsEnum } from "../client/constants";

const imageExtensions: ReadonlySet<string> = new Set(Object.values(SupporedFileFormatsEnum));

const editorKinds: Partial<Record<string, "image" | "pdf">> = {
  png: "image",
  jpg: "image",
  jpeg: "image",
  webp: "image",
  pdf: "pdf",
};

// The lower-case extension of the last "/" segment, without the dot; "" for none, for a name
// that begins with its only dot (.hidden) and for a name that ends with a dot. A backslash is a
// name character.
export function fileExtensionOf(name: string): string {
  const segment = name.split("/").pop() ?? "";
  const dot = segment.lastIndexOf(".");
  if (dot <= 0 || dot === segment.length - 1) return "";
  return segment.slice(dot + 1).toLowerCase();
}

export function isImageFilename(name: string): boolean {
  return imageExtensions.has(fileExtensionOf(name));
}

export function isPdfFilename(name: string): boolean {
  return fileExtensionOf(name) === "pdf";
}

export function isZipFilename(name: string): boolean {
  return fileExtensionOf(name) === "zip";
}

export function canShowZip(names: readonly string[]): boolean {
  return names.length > 0 && !names.every(isZipFilename);
}

export function canShowCreatePdf(names: readonly string[]): boolean {
  return (
    names.length > 0 &&
    names.every((n) => isImageFilename(n) || isPdfFilename(n)) &&
    names.some(isImageFilename)
  );
}

export function canShowPdfTools(names: readonly string[]): boolean {
  return names.length > 0 && names.every(isPdfFilename);
}

export function editorKindFor(name: string): "image" | "pdf" | undefined {
  return editorKinds[fileExtensionOf(name)];
}

export function canEditFile(name: string): boolean {
  return editorKindFor(name) !== undefined;
}

const units = ["B", "KB", "MB", "GB", "TB"];

// Number and unit together: 1023B, 1.5KB, 20MB.
export function formatBytes(n: number): string {
  if (n === 0) return "0B";
  const i = Math.min(units.length - 1, Math.max(0, Math.floor(Math.log(n) / Math.log(1024))));
  const size = n / 1024 ** i;
  const shown = i === 0 ? Math.round(size) : Math.round(size * 10) / 10;
  return `${shown}${units[i]}`;
}

// A count with its noun: "1 file", "2 files"; `space` joins them (a non-breaking one in captions).
export function countOf(n: number, noun: string, space = " "): string {
  return `${n}${space}${noun}${n === 1 ? "" : "s"}`;
}

// A file's size, and its pixel size when it has one: "1.5MB - 640x480", or "1.5MB".
export function sizeAndDimensions(size: number, width?: number, height?: number): string {
  const bytes = formatBytes(size);
  return width && height ? `${bytes} - ${width}x${height}` : bytes;
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

// The text's characters as a reader sees them. Texts are counted and cut in these, so an emoji or
// an accented letter made of several code units is never split into a broken glyph.
export function readerCharacters(text: string): string[] {
  return Array.from(graphemes.segment(text), (s) => s.segment);
}

export function formatNameShorter(name: string, max = 12): string {
  const characters = readerCharacters(name);
  if (characters.length <= max) return name;
  const half = Math.floor(max / 2);
  return `${characters.slice(0, half).join("")}...${characters.slice(characters.length - half).join("")}`;
}

// The gap between a button and the popup that opens under it: 0.375rem in pixels.
export function getWindowOffset(): number {
  return 0.375 * parseFloat(getComputedStyle(document.documentElement).fontSize);
}

export function hasPositive(map: Readonly<Record<string, unknown>>): boolean {
  return Object.values(map).some(Boolean);
}
