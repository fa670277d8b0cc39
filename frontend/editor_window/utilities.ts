// Small rules both editors and the page shell share.
import { fromStorageUrl, storageUrlPrefix, toStorageUrl } from "../shared/client/storage_url";

// The address of a file's bytes.
export function fileUrl(file: { path: string }): string {
  const path = file.path.startsWith(storageUrlPrefix()) ? fromStorageUrl(file.path) : file.path;
  return toStorageUrl(path);
}

// Every editor shortcut is held with Ctrl.
export function hasModifier(event: KeyboardEvent): boolean {
  return event.ctrlKey;
}

// Keys typed into these belong to the field.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable;
}

// Elements inside this attribute keep even the page's save keys to themselves (the image
// editor's text box, the signature dialog).
export const OWN_KEYS_ATTRIBUTE = "data-editor-own-keys";

export function keepsOwnKeys(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(`[${OWN_KEYS_ATTRIBUTE}]`) !== null;
}

// The key of a shortcut: a letter typed with another keyboard layout counts as the letter or
// digit of its physical key, so that Ctrl+Z works on any layout.
export function shortcutKey(event: Pick<KeyboardEvent, "key" | "code">): string {
  const key = event.key.toLowerCase();
  if (key.length !== 1) return key;
  const code = key.charCodeAt(0);
  if (code >= 0x20 && code <= 0x7e) return key;
  const physical = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(event.code);
  return (physical?.[1] ?? physical?.[2] ?? key).toLowerCase();
}
