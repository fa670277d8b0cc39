// The settings window's picker of a quick action for the left or right footer button.
import { useEffect, useRef } from "react";
import type { QuickAction } from "../shared/client/constants";
import { quickActionIcons } from "../shared/ui/icons";
import { ListButton } from "../shared/ui/list_button";
import { MENU_ITEM, useMenuKeys } from "../shared/menus/menu_keys";
import { useApi } from "../shared/client/api_context";

const choices: readonly { value: QuickAction; label: string }[] = [
  { value: "folders", label: "Folders" },
  { value: "add-from-clipboard", label: "Add from Clipboard" },
  { value: "copy-to", label: "Copy to ..." },
  { value: "move-to", label: "Move to ..." },
  { value: "clear-folder", label: "Clear Folder" },
];

export function QuickActions() {
  const api = useApi();
  const side = useRef<"left" | "right">("left");

  useEffect(() => {
    api.quickActionsData((value: unknown) => {
      if (value === "left" || value === "right") side.current = value;
    });
  }, [api]);

  useMenuKeys({ back: () => api.closeQuickActions() });

  const choose = async (action: QuickAction) => {
    const set = side.current === "right" ? api.setQuickActionRight : api.setQuickActionLeft;
    try {
      await set(action);
    } catch (err) {
      // The picker stays open so that another choice can be tried.
      console.error("Setting the quick action failed", err);
      return;
    }
    api.closeQuickActions();
  };

  return (
    <main className="context-menu__container">
      <div className="context-menu__label">Quick Actions</div>
      <div className="context-menu__actions">
        {choices.map(({ value, label }) => {
          const Icon = quickActionIcons[value];
          return (
            <ListButton key={value} startContent={<Icon />} {...{ [MENU_ITEM]: "" }} onClick={() => void choose(value)}>
              {label}
            </ListButton>
          );
        })}
      </div>
    </main>
  );
}
