// The row above the files: back and options on the left, the folder's title in the middle, the
// folder's preferences and close on the right.
import { type PointerEvent, useState } from "react";
import { APP_NAME } from "../../shared/client/constants";
import { RoundButton } from "../../shared/ui/components";
import { formatBytes, getWindowOffset } from "../../shared/ui/file_kinds";
import { BackIcon, CloseIcon, FoldersIcon, PenIcon, SlidersIcon } from "../../shared/ui/icons";
import type { ChromeProps } from "./chrome_props";
import { useOptionsOpen } from "./options_state";
import { useApi } from "../../shared/client/api_context";

// Under a button, in page coordinates, with the popup gap.
function below(button: Element) {
  const rect = button.getBoundingClientRect();
  return { x: rect.left, y: rect.bottom + getWindowOffset() };
}

export function Header({ page, actions }: ChromeProps) {
  const api = useApi();
  const [optionsOpen, setOptionsOpen] = useOptionsOpen();
  const [titleHovered, setTitleHovered] = useState(false);
  const { isExpanded, showFolders, activeFolder, images } = page;
  const name = activeFolder?.name ?? "";

  const openOptions = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0 || optionsOpen) return;
    setOptionsOpen(true);
    api.openOptions(below(event.currentTarget), showFolders);
  };

  const total = images.reduce((sum, f) => sum + (f.size || 0), 0);
  const allFolders = titleHovered && !showFolders;
  return (
    <div className="header">
      <div className="header__group">
        {isExpanded && (
          <RoundButton className="header__button" aria-label="Back" title="Back" onClick={() => actions.collapse()}>
            <BackIcon />
          </RoundButton>
        )}
        <RoundButton
          className="header__button"
          aria-label="Options"
          title="Options"
          aria-haspopup="menu"
          aria-expanded={optionsOpen}
          active={optionsOpen}
          onPointerDown={openOptions}
          onKeyDown={(e) => {
            if ((e.key === "Enter" || e.key === " ") && !optionsOpen) {
              e.preventDefault();
              setOptionsOpen(true);
              api.openOptions(below(e.currentTarget), showFolders);
            }
          }}
        >
          <SlidersIcon />
        </RoundButton>
      </div>
      {(isExpanded || showFolders) &&
        (showFolders ? (
          <div className="header__title header__title--label">Folders</div>
        ) : (
          <button
            type="button"
            className="header__title"
            data-hovered={allFolders ? "" : undefined}
            onPointerEnter={() => setTitleHovered(true)}
            onPointerLeave={() => setTitleHovered(false)}
            onFocus={() => setTitleHovered(true)}
            onBlur={() => setTitleHovered(false)}
            onClick={() => actions.setShowFolders(true)}
          >
            {allFolders ? (
              <span className="header__title-name">
                <FoldersIcon />
                All Folders
              </span>
            ) : (
              <>
                <span className="header__title-name">{name || APP_NAME}</span>
                <span className="header__title-info">
                  {`${images.length}\u00a0grabs\u00a0-\u00a0${formatBytes(total)}`}
                </span>
              </>
            )}
          </button>
        ))}
      <div className="header__group">
        {isExpanded && !showFolders && name !== "" && (
          <RoundButton
            className="header__button"
            aria-label="Folder preferences"
            title="Folder preferences"
            onClick={(e) => api.openFolderRename(name, below(e.currentTarget))}
          >
            <PenIcon />
          </RoundButton>
        )}
        <RoundButton className="header__button" aria-label="Close" title="Close" onClick={() => api.hideDropWindow()}>
          <CloseIcon />
        </RoundButton>
      </div>
    </div>
  );
}
