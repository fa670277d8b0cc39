// How the drop window shows its files beside the page's modes: collapsed or expanded, the stack's
// entry after a collapse, the tile whose file menu is open, and when the tiles drop their
// selection.
export interface DropView {
  expanded: boolean;
  // The stack animates in after the header's back button collapsed the window.
  stackEntering: boolean;
  // The tile whose file actions are open.
  menuPath: string | null;
  // A new number makes the tiles drop their selection.
  selectionResetKey: number;
}

export const collapsed: DropView = { expanded: false, stackEntering: false, menuPath: null, selectionResetKey: 0 };

export type DropViewEvent =
  // The native side changed the window's size mode.
  | { type: "expanded"; expanded: boolean }
  // The header's back button.
  | { type: "collapse" }
  | { type: "stack-entered" }
  | { type: "menu-opened"; path: string }
  // The file actions' popups closed.
  | { type: "menus-closed" }
  // The files shown were replaced.
  | { type: "files-replaced" }
  | { type: "drag-out-ended"; outside: boolean; stays: boolean };

export function reduceDropView(view: DropView, event: DropViewEvent): DropView {
  switch (event.type) {
    case "expanded":
      return view.expanded === event.expanded ? view : { ...view, expanded: event.expanded };
    case "collapse":
      return view.stackEntering ? view : { ...view, stackEntering: true };
    case "stack-entered":
      return view.stackEntering ? { ...view, stackEntering: false } : view;
    case "menu-opened":
      return view.menuPath === event.path ? view : { ...view, menuPath: event.path };
    case "menus-closed":
      return view.menuPath === null ? view : { ...view, menuPath: null };
    case "files-replaced":
      return { ...view, selectionResetKey: view.selectionResetKey + 1 };
    case "drag-out-ended": {
      // Files dragged out that stay on the shelf lose their selection.
      const reset = event.outside && event.stays;
      return { ...view, menuPath: null, selectionResetKey: view.selectionResetKey + (reset ? 1 : 0) };
    }
  }
}
