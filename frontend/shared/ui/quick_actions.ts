// The quick actions as the pages show them: the icon, and the name in each place it appears (the
// footer's button acts on the whole folder; the settings name the choice without its "...").
import type { ReactNode } from "react";
import { type QuickAction, QuickActionEnum } from "../client/constants";
import { ClipboardIcon, CopyIcon, FoldersIcon, MoveIcon, TrashIcon } from "./icons";

export interface QuickActionLook {
  icon: () => ReactNode;
  // The footer's button.
  button: string;
  // The picker's row.
  choice: string;
  // The settings' button that opens the picker.
  setting: string;
}

export const quickActionLooks: Record<QuickAction, QuickActionLook> = {
  folders: { icon: FoldersIcon, button: "Folders", choice: "Folders", setting: "Folders" },
  "add-from-clipboard": {
    icon: ClipboardIcon,
    button: "Add from clipboard",
    choice: "Add from Clipboard",
    setting: "Add from Clipboard",
  },
  "copy-to": { icon: CopyIcon, button: "Copy all to", choice: "Copy to ...", setting: "Copy to" },
  "move-to": { icon: MoveIcon, button: "Move all to", choice: "Move to ...", setting: "Move to" },
  "clear-folder": { icon: TrashIcon, button: "Clear folder", choice: "Clear Folder", setting: "Clear Folder" },
};

// In the picker's order.
export const quickActions: readonly QuickAction[] = Object.values(QuickActionEnum);
