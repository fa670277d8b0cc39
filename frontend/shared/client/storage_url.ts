// Addresses under which the native side serves stored files and thumbnails.

export const STORAGE_URL_PREFIX = "/__tovik/storage/";

export function storageUrlPrefix(): string {
  return window.__tovikStorageUrlPrefix ?? STORAGE_URL_PREFIX;
}

// A path relative to the storage root to its address. Only "/" separates: a backslash is part of
// a name and travels percent-encoded.
export function toStorageUrl(path: string): string {
  return storageUrlPrefix() + path.split("/").map(encodeURIComponent).join("/");
}

// An address back to its path relative to the storage root; "" for any other text.
export function fromStorageUrl(url: string): string {
  const prefix = storageUrlPrefix();
  if (!url.startsWith(prefix)) return "";
  return url
    .slice(prefix.length)
    .split("/")
    .map((segment) => {
      try {
        return decodeURIComponent(segment);
      } catch {
        return segment;
      }
    })
    .join("/");
}
