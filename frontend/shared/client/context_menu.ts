// The browser's context menu shows only where the user edits text.

export function keepsNativeMenu(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || element.nodeType !== Node.ELEMENT_NODE) return false;
  if (element.isContentEditable) return true;
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
    return !element.readOnly && !element.disabled;
  }
  return false;
}

export function suppressContextMenu(win: Window): void {
  win.addEventListener("contextmenu", (event) => {
    if (!keepsNativeMenu(event.target)) event.preventDefault();
  });
}
