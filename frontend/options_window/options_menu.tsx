// The drop window's options menu with its two hover submenus.
import { type PointerEvent, useEffect, useState } from "react";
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
  const api = window.electronAPI;
  const [foldersShown, setFoldersShown] = useState(false);
  const [open, setOpen] = useState<Record<Submenu, boolean>>({ general: false, position: false });

  useEffect(() => {
    const off = api.onShowFoldersState((shown: unknown) => setFoldersShown(shown === true));
    api.onGeneralActionsClosed(() => setOpen((o) => ({ ...o, general: false })));
    api.onPositionActionsClosed(() => setOpen((o) => ({ ...o, position: false })));
    return off;
  }, [api]);

  const enterSubmenuRow = (menu: Submenu, event: PointerEvent<HTMLButtonElement>) => {
    if (menu === "general" && foldersShown) return;
    const sends = submenuSends[menu];
    if (open[menu]) {
      api[sends.cancel]();
      return;
    }
    const row = event.currentTarget.getBoundingClientRect();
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

  const row = (label: string, icon: React.ReactNode, onClick: () => void) => (
    <ListButton startContent={icon} onPointerEnter={enterOtherRow} onClick={onClick}>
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
        <ListButton
          startContent={<GridIcon />}
          endContent={<ChevronRightIcon />}
          active={open.general}
          disabled={foldersShown}
          aria-haspopup="menu"
          aria-expanded={open.general}
          onPointerEnter={(e) => enterSubmenuRow("general", e)}
          onPointerLeave={() => leaveSubmenuRow("general")}
        >
          General Actions
        </ListButton>
        <ListButton
          startContent={<PinIcon />}
          endContent={<ChevronRightIcon />}
          active={open.position}
          aria-haspopup="menu"
          aria-expanded={open.position}
          onPointerEnter={(e) => enterSubmenuRow("position", e)}
          onPointerLeave={() => leaveSubmenuRow("position")}
        >
          {`Pin ${APP_NAME}`}
        </ListButton>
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
