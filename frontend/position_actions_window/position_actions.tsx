// The options menu's submenu that pins the drop window to one of nine places on the screen.
import { useEffect, useState } from "react";
import type { WindowPosition } from "../shared/client/constants";
import { AlignCenterIcon, AlignLeftIcon, AlignRightIcon } from "../shared/ui/icons";
import { MENU_ITEM, useMenuKeys } from "../shared/menus/menu_keys";
import "./position_actions.css";
import { useApi } from "../shared/client/api_context";

const anchors: readonly { value: WindowPosition; tip: string }[] = [
  { value: "top-left", tip: "Top Left" },
  { value: "top-center", tip: "Top Center" },
  { value: "top-right", tip: "Top Right" },
  { value: "center-left", tip: "Center Left" },
  { value: "center-center", tip: "Center" },
  { value: "center-right", tip: "Center Right" },
  { value: "bottom-left", tip: "Bottom Left" },
  { value: "bottom-center", tip: "Bottom Center" },
  { value: "bottom-right", tip: "Bottom Right" },
];

const columnIcons = [AlignLeftIcon, AlignCenterIcon, AlignRightIcon] as const;

export function PositionActions() {
  const api = useApi();
  const [current, setCurrent] = useState<unknown>(null);

  useEffect(() => {
    api.getWindowPosition().then(setCurrent, (err: unknown) => console.error("Reading the window position failed", err));
  }, [api]);

  useMenuKeys({ back: () => api.closePositionActions() });

  const pick = (value: WindowPosition) => {
    setCurrent(value);
    api.setWindowPosition(value);
  };

  return (
    <main
      className="context-menu__container"
      onPointerEnter={() => api.cancelClosePositionActions()}
      onPointerLeave={() => api.scheduleClosePositionActions()}
    >
      <div className="context-menu__label">Window Position</div>
      <div className="position-grid">
        {anchors.map(({ value, tip }, i) => {
          const Icon = columnIcons[i % 3]!;
          return (
            <button
              key={value}
              type="button"
              className="position-grid__cell"
              title={tip}
              aria-label={tip}
              aria-pressed={current === value}
              data-current={current === value ? "" : undefined}
              {...{ [MENU_ITEM]: "" }}
              onClick={() => pick(value)}
            >
              <span className="position-grid__dot" />
              <Icon className="position-grid__icon" />
            </button>
          );
        })}
      </div>
    </main>
  );
}
