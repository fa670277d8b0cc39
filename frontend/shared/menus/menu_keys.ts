// Keyboard operation of a menu page: Up and Down move between its items (wrapping), Enter runs
// the focused one (the button's own behaviour), Right opens the focused item's sub-menu, Left and
// Escape close what the menu opened.
import { useEffect, useRef } from "react";

export const MENU_ITEM = "data-menu-item";
export const SUB_MENU = "data-sub-menu";

export interface MenuKeyActions {
  // Right on an item marked with SUB_MENU.
  openSubMenu?(item: HTMLElement): void;
  // Left or Escape.
  back?(): void;
}

function items(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(`[${MENU_ITEM}]`)].filter(
    (item) => !(item as HTMLButtonElement).disabled,
  );
}

export function handleMenuKey(event: KeyboardEvent, root: ParentNode, actions: MenuKeyActions): void {
  const list = items(root);
  const current = list.indexOf(document.activeElement as HTMLElement);
  switch (event.key) {
    case "ArrowDown":
    case "ArrowUp": {
      if (list.length === 0) return;
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      const next = current < 0 ? (step > 0 ? 0 : list.length - 1) : (current + step + list.length) % list.length;
      list[next]!.focus();
      return;
    }
    case "ArrowRight": {
      const item = list[current];
      if (item?.hasAttribute(SUB_MENU) && actions.openSubMenu) {
        event.preventDefault();
        actions.openSubMenu(item);
      }
      return;
    }
    case "ArrowLeft":
    case "Escape":
      if (actions.back) {
        event.preventDefault();
        actions.back();
      }
      return;
  }
}

// Listens on the whole document, so the keys work from the moment the window has the focus; a key
// runs the actions of the latest render.
export function useMenuKeys(actions: MenuKeyActions): void {
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const effect = new AbortController();
    document.addEventListener("keydown", (event) => handleMenuKey(event, document, latest.current), {
      signal: effect.signal,
    });
    return () => effect.abort();
  }, []);
}
