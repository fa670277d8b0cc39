// Whether the options popup that the header opened is still open. It outlives the header, which
// unmounts while a drag hovers the window, and follows "options-closed" for the page's life.
import { useCallback, useSyncExternalStore } from "react";
import { useApi } from "../../shared/client/api_context";
import type { ElectronAPI } from "../../shared/client/facade";

let open = false;
let subscribed = false;
const listeners = new Set<() => void>();

function set(value: boolean) {
  open = value;
  for (const listener of listeners) listener();
}

function subscribe(api: ElectronAPI, listener: () => void) {
  if (!subscribed) {
    subscribed = true;
    api.onOptionsClosed(() => set(false));
  }
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useOptionsOpen(): [boolean, (open: boolean) => void] {
  const api = useApi();
  const follow = useCallback((listener: () => void) => subscribe(api, listener), [api]);
  return [useSyncExternalStore(follow, () => open), set];
}
