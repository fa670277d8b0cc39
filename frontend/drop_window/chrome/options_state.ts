// Whether the options popup that the header opened is still open. It outlives the header, which
// unmounts while a drag hovers the window, and follows "options-closed" for the page's life.
import { useSyncExternalStore } from "react";

let open = false;
let subscribed = false;
const listeners = new Set<() => void>();

function set(value: boolean) {
  open = value;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  if (!subscribed) {
    subscribed = true;
    window.electronAPI.onOptionsClosed(() => set(false));
  }
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useOptionsOpen(): [boolean, (open: boolean) => void] {
  return [useSyncExternalStore(subscribe, () => open), set];
}
