// What a tile shows for a record: its image, its thumbnail or an icon of its file type.
import { isImageFilename } from "../shared/ui/file_kinds";
import type { PageRecord } from "./records";

export type PreviewKind = "image" | "thumbnail" | "icon";

export function resolveFilePreviewKind(record: Pick<PageRecord, "name" | "thumbnailPath">): PreviewKind {
  if (isImageFilename(record.name)) return "image";
  if (record.thumbnailPath) return "thumbnail";
  return "icon";
}

type PreviewFields = "name" | "path" | "thumbnailPath" | "size" | "width" | "height" | "createdAt";

// An image is shown from a copy fitted to its tile once the native side has made one (its
// `thumbnailPath`), and from the stored file itself until then, so a tile never has a full-size
// photo decoded. The file's bytes may change under the same path (an editor's overwrite, a
// replace, a sync's download, another program's write), and the web view keeps an image by its
// address. So either address carries what the listing knows of the bytes (the handler ignores
// the query) and a changed file is fetched again. A thumbnail's name already changes with its file.
export function previewAddress(record: Pick<PageRecord, PreviewFields>): string | null {
  switch (resolveFilePreviewKind(record)) {
    case "image":
      return versioned(record.thumbnailPath ?? record.path, record);
    case "thumbnail":
      return record.thumbnailPath ?? null;
    case "icon":
      return null;
  }
}

// What a tile shows when its preview fails to load: an image's file itself when the preview was
// its fitted copy, otherwise nothing (the file type's icon).
export function previewFallback(record: Pick<PageRecord, PreviewFields>): string | null {
  if (resolveFilePreviewKind(record) !== "image" || !record.thumbnailPath) return null;
  return versioned(record.path, record);
}

const versioned = (address: string, record: Pick<PageRecord, PreviewFields>) =>
  `${address}?v=${record.size}-${record.width}x${record.height}-${record.createdAt}`;

export type LogoKey =
  | "illustrator"
  | "photoshop"
  | "after-effects"
  | "premiere"
  | "indesign"
  | "adobe-xd"
  | "acrobat"
  | "word"
  | "excel"
  | "powerpoint"
  | "figma"
  | "sketch"
  | "archive"
  | "video"
  | "audio"
  | "blender"
  | "autocad";

const logos: [LogoKey, string[]][] = [
  ["illustrator", ["ai", "eps"]],
  ["photoshop", ["psd", "psb"]],
  ["after-effects", ["aep", "aepx"]],
  ["premiere", ["prproj"]],
  ["indesign", ["indd", "idml"]],
  ["adobe-xd", ["xd"]],
  ["acrobat", ["pdf"]],
  ["word", ["doc", "docx"]],
  ["excel", ["xls", "xlsx", "csv"]],
  ["powerpoint", ["ppt", "pptx"]],
  ["figma", ["fig"]],
  ["sketch", ["sketch"]],
  ["archive", ["zip", "rar", "7z", "gz", "tgz"]],
  ["video", ["mp4", "mov", "mkv", "avi", "webm", "m4v"]],
  ["audio", ["mp3", "wav", "flac", "aac", "m4a", "ogg", "wma"]],
  ["blender", ["blend"]],
  ["autocad", ["dwg", "dxf"]],
];

export const FILE_TYPE_LOGO_KEYS: Readonly<Record<string, LogoKey>> = Object.fromEntries(
  logos.flatMap(([key, extensions]) => extensions.map((ext) => [ext, key])),
);

export function getFileTypeLogoKey(extension: string): LogoKey | undefined {
  return FILE_TYPE_LOGO_KEYS[extension.trim().toLowerCase()];
}

// The text after the name's last dot, for the icon; "FILE" without a dot.
export function iconExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "FILE" : name.slice(dot + 1);
}

export function isLinkName(name: string): boolean {
  return name.toLowerCase().endsWith(".url");
}
