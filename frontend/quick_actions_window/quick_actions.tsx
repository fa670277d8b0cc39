// The settings window's picker of a quick action for the left or right footer button.
import { useEffect, useRef } from "react";
import type { QuickAction } from "../shared/client/constants";
import { quickActionLooks, quickActions } from "../shared/ui/quick_actions";
import { ListButton } from "../shared/ui/list_button";
import { MENU_ITEM, useMenuKeys } from "../shared/menus/menu_keys";
import { useApi } from "../shared/client/api_context";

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
        {quickActions.map((value) => {
          const { icon: Icon, choice: label } = quickActionLooks[value];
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
