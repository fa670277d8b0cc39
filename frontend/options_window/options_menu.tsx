// The drop window's options menu with its two hover submenus.
import { type ReactNode, useEffect, useState } from "react";
import { APP_NAME, EMAIL, RATE_APP_URL, WEBSITE } from "../shared/client/constants";
import {
  ChevronRightIcon,
  FoldersIcon,
  GlobeIcon,
  GridIcon,
  MailIcon,
  PinIcon,
  SettingsIcon,
  StarIcon,
} from "../shared/ui/icons";
import { getWindowOffset } from "../shared/ui/file_kinds";
import { ListButton } from "../shared/ui/list_button";
import { useApi } from "../shared/client/api_context";
import { removeOnAbort } from "../shared/client/listening";
import { MENU_ITEM, SUB_MENU, useMenuKeys } from "../shared/menus/menu_keys";

type Submenu = "general" | "position";

const submenuSends = {
  general: {
    open: "openGeneralActions",
    close: "closeGeneralActions",
    schedule: "scheduleCloseGeneralActions",
    cancel: "cancelCloseGeneralActions",
  },
  position: {
    open: "openPositionActions",
    close: "closePositionActions",
    schedule: "scheduleClosePositionActions",
    cancel: "cancelClosePositionActions",
  },
} as const;

export function OptionsMenu() {
  const api = useApi();
  const [foldersShown, setFoldersShown] = useState(false);
  const [open, setOpen] = useState<Record<Submenu, boolean>>({ general: false, position: false });

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onShowFoldersState((shown: unknown) => setFoldersShown(shown === true)),
      api.onGeneralActionsClosed(() => setOpen((o) => ({ ...o, general: false }))),
      api.onPositionActionsClosed(() => setOpen((o) => ({ ...o, position: false }))),
    );
    return () => effect.abort();
  }, [api]);

  // The pointer entering the row, a click, Enter or Right on it.
  const openSubmenu = (menu: Submenu, rowElement: Element) => {
    if (menu === "general" && foldersShown) return;
    const sends = submenuSends[menu];
    if (open[menu]) {
      api[sends.cancel]();
      return;
    }
    const row = rowElement.getBoundingClientRect();
    setOpen({ general: menu === "general", position: menu === "position" });
    api[sends.open]({ x: row.right + getWindowOffset(), y: row.top });
  };

  const leaveSubmenuRow = (menu: Submenu) => {
    if (open[menu]) api[submenuSends[menu].schedule]();
  };

  // Any other row closes an open submenu at once.
  const enterOtherRow = () => {
    for (const menu of ["general", "position"] as const) {
      if (!open[menu]) continue;
      api[submenuSends[menu].cancel]();
      api[submenuSends[menu].close]();
    }
    if (open.general || open.position) setOpen({ general: false, position: false });
  };

  useMenuKeys({
    openSubMenu: (item) => openSubmenu(item.getAttribute(SUB_MENU) as Submenu, item),
    back: enterOtherRow,
  });

  const row = (label: string, icon: ReactNode, onClick: () => void) => (
    <ListButton startContent={icon} {...{ [MENU_ITEM]: "" }} onPointerEnter={enterOtherRow} onClick={onClick}>
      {label}
    </ListButton>
  );

  const submenuRow = (menu: Submenu, label: string, icon: ReactNode) => (
    <ListButton
      startContent={icon}
      endContent={<ChevronRightIcon />}
      active={open[menu]}
      disabled={menu === "general" && foldersShown}
      aria-haspopup="menu"
      aria-expanded={open[menu]}
      {...{ [MENU_ITEM]: "", [SUB_MENU]: menu }}
      onPointerEnter={(e) => openSubmenu(menu, e.currentTarget)}
      onPointerLeave={() => leaveSubmenuRow(menu)}
      onClick={(e) => openSubmenu(menu, e.currentTarget)}
    >
      {label}
    </ListButton>
  );

  return (
    <main className="context-menu__container">
      <div className="context-menu__actions">
        {row(`${APP_NAME} Folders`, <FoldersIcon />, () => api.openFolders())}
      </div>
      <div className="context-menu__separator" role="separator" />
      <div className="context-menu__actions">
        {submenuRow("general", "General Actions", <GridIcon />)}
        {submenuRow("position", `Pin ${APP_NAME}`, <PinIcon />)}
        {row("Settings", <SettingsIcon />, () => api.openSettings())}
      </div>
      <div className="context-menu__separator" role="separator" />
      <div className="context-menu__actions">
        {row("Rate App", <StarIcon />, () => api.openUrl(RATE_APP_URL))}
        {row("Website", <GlobeIcon />, () => api.openUrl(WEBSITE))}
        {row("Send Feedback", <MailIcon />, () => api.openUrl(`mailto:${EMAIL}`))}
      </div>
    </main>
  );
}
