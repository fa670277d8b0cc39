// What a tile shows for a record: its image, its thumbnail or an icon of its file type.
import { isImageFilename } from "../shared/ui/file_kinds";
import type { PageRecord } from "./records";

export type PreviewKind = "image" | "thumbnail" | "icon";

export function resolveFilePreviewKind(record: Pick<PageRecord, "name" | "thumbnailPath">): PreviewKind {
  if (isImageFilename(record.name)) return "image";
  if (record.thumbnailPath) return "thumbnail";
  return "icon";
}

export function previewAddress(record: Pick<PageRecord, "name" | "path" | "thumbnailPath">): string | null {
  switch (resolveFilePreviewKind(record)) {
    case "image":
      return record.path;
    case "thumbnail":
      return record.thumbnailPath ?? null;
    case "icon":
      return null;
  }
}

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
