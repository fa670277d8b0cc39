// One folder as a card: the previews of its newest files on top, its name, count and colour below.
import classNames from "classnames";
import type { DragEvent, ReactNode, Ref } from "react";
import type { FolderEntry } from "../records";
import { countOf } from "../../shared/ui/file_kinds";
import { StoredFileTile } from "../tiles/stored_file_tile";
import { useApi } from "../../shared/client/api_context";

export const FOLDER_PREVIEWS = 5;

export interface FolderTileProps {
  folder: FolderEntry;
  colour?: string;
  hovered: boolean;
  // "Create New" in place of a folder's previews and count.
  children?: ReactNode;
  label?: string;
  onClick?(): void;
  onDragOver?(event: DragEvent): void;
  onDrop?(event: DragEvent): void;
  ref?: Ref<HTMLDivElement>;
}

export function FolderTile({ folder, colour, hovered, children, label, ref, ...handlers }: FolderTileProps) {
  // Drawn from the oldest of the newest five to the newest, so that the newest lies on top.
  const api = useApi();
  const previews = folder.files.slice(0, FOLDER_PREVIEWS).reverse();
  const last = previews.length - 1;
  return (
    <div
      ref={ref}
      className={classNames("folder-tile", { "folder-tile--hovered": hovered })}
      data-folder={folder.name}
      onClick={handlers.onClick}
      onDragOver={handlers.onDragOver}
      onDrop={handlers.onDrop}
    >
      <button type="button" className="folder-tile__card" aria-label={label ?? folder.name}>
        <span className="folder-tile__tab" aria-hidden="true" />
      </button>
      <div className="folder-tile__previews">
        {children ??
          previews.map((file, i) => (
            <div
              key={file.path}
              className="folder-tile__preview"
              style={{ transform: `translateX(${(i - last / 2) * 14}%) rotate(${(i - last / 2) * 4}deg)` }}
            >
              <StoredFileTile
                file={file}
                idx={i}
                draggable={false}
                isExpanded={false}
                onContextMenu={(f, _idx, screen) => api.openFileActions(f, screen, true)}
                onOpen={(f) => api.openFile(f)}
              />
            </div>
          ))}
      </div>
      <div className="folder-tile__info" aria-hidden="true">
        <span className="folder-tile__name">{label ?? folder.name}</span>
        <span className="folder-tile__count">
          {!children && countOf(folder.files.length, "file", "\u00a0")}
          {colour && <span className="folder-tile__dot" style={{ backgroundColor: colour }} />}
        </span>
      </div>
    </div>
  );
}
