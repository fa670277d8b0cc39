// Addresses under which the native side serves stored files and thumbnails.

export const STORAGE_URL_PREFIX = "/__tovik/storage/";

export function storageUrlPrefix(): string {
  return window.__tovikStorageUrlPrefix ?? STORAGE_URL_PREFIX;
}

// The characters that `encodeURIComponent` keeps as they are, and the separator.
const UNENCODED = /^[A-Za-z0-9\-_.!~*'()/]*$/;

// A path relative to the storage root to its address. Only "/" separates: a backslash is part of
// a name and travels percent-encoded. A path that needs no encoding, as most do, is taken whole.
export function toStorageUrl(path: string): string {
  if (UNENCODED.test(path)) return storageUrlPrefix() + path;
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
