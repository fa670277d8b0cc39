// What a drop or paste without files holds: the address to store, and whether it looks like an
// image or is a page to keep as a link.

const imageExtension = /\.(png|jpe?g|gif|bmp|webp|tiff?|heif|heic|avif|svg)(?:[?#]|$)/i;
const webAddress = /^https?:\/\//i;

export type AddressAction =
  | { kind: "image"; address: string }
  | { kind: "link"; address: string }
  | { kind: "none" };

// The first line that is neither blank nor a comment of a URI list, trimmed; "" when none.
export function firstAddressLine(text: string): string {
  for (const line of text.split(/\r\n|\r|\n/)) {
    const trimmed = line.trim();
    if (trimmed !== "" && !trimmed.startsWith("#")) return trimmed;
  }
  return "";
}

export function isWebAddress(line: string): boolean {
  return webAddress.test(line);
}

// A web or data address that shows an image: the drag's HTML has an <img>, or the address is an
// image's data or ends in an image extension (before any query or fragment).
export function looksLikeImage(line: string, html: string): boolean {
  if (line.startsWith("data:image/")) return true;
  return /<img/i.test(html) || imageExtension.test(line);
}

// How to store an address dropped without files: first as an image, and a web address that gave
// no image as a link.
export function addressAction(address: string, html: string): AddressAction {
  const line = firstAddressLine(address);
  if ((isWebAddress(line) || line.startsWith("data:image/")) && looksLikeImage(line, html)) {
    return { kind: "image", address: line };
  }
  if (isWebAddress(line)) return { kind: "link", address: line };
  return { kind: "none" };
}

export function hostNameOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return "";
  }
}

export interface DragData {
  types: readonly string[];
  getData(type: string): string;
}

export function readPinterestImageUrl(data: DragData | null | undefined): string {
  if (!data || !data.types.includes("application/x-pinterest-closeup-image")) return "";
  try {
    const parsed: unknown = JSON.parse(data.getData("application/x-pinterest-closeup-image"));
    const url = (parsed as { previewImageUrl?: unknown } | null)?.previewImageUrl;
    return typeof url === "string" && isWebAddress(url) ? url : "";
  } catch {
    return "";
  }
}

// The address a drag carries: the first non-empty of its URI list, URL and plain text.
export function dragAddress(data: DragData | null | undefined): string {
  if (!data) return "";
  for (const type of ["text/uri-list", "URL", "text/plain"]) {
    const value = data.getData(type);
    if (value) return value;
  }
  return "";
}

// How many files a URI list names: its "file:" lines, in order.
export function fileUriCount(uriList: string): number {
  return uriList
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => /^file:/i.test(line)).length;
}

// The extension a file is stored with: the text after the last dot, "bin" without a dot.
export function storedExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "bin" : name.slice(dot + 1);
}
