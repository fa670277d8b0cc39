// What the window shows while something is dragged over it, and when it is empty: the drop zone's
// text, and a "Folders" button that opens one drop target per folder and one that makes a folder.
import { type DragEvent, useEffect, useMemo, useRef, useState } from "react";
import { useApi } from "../../shared/client/api_context";
import type { FolderEntry } from "../records";
import { useDragOver } from "../use_drag_over";
import { DropTargetsState, type DropTargetsView } from "./drop_targets_state";
import { storeIntoFolder } from "./folder_drop";
import { FolderDropTile } from "./folder_drop_tile";
import { newFolderName } from "./folder_names";
import { useFolderColours } from "./folders_view";
import { FoldersIcon, FramesIcon, PlusIcon } from "../../shared/ui/icons";
import type { ChromeProps } from "./chrome_props";
import { useEdgeScroll } from "./use_edge_scroll";

interface TargetProps {
  folder: FolderEntry | null;
  colour?: string;
  onHover(name: string, over: boolean): void;
  onDrop(folder: FolderEntry | null, event: DragEvent): void;
}

const CREATE_NEW = "";

// One folder target, or "Create New" without a folder.
function Target({ folder, colour, onHover, onDrop }: TargetProps) {
  const key = folder?.name ?? CREATE_NEW;
  useEffect(() => () => onHover(key, false), [key, onHover]);
  return (
    <FolderDropTile
      folder={folder ?? { name: "Create New", files: [] }}
      colour={colour}
      label={folder ? undefined : "Create New"}
      onHover={(over) => onHover(key, over)}
      onDrop={(event) => onDrop(folder, event)}
    >
      {folder ? undefined : (
        <span className="folder-tile__create">
          <PlusIcon />
        </span>
      )}
    </FolderDropTile>
  );
}

export function DropTargets({ page, actions }: ChromeProps) {
  const api = useApi();
  const [view, setView] = useState<DropTargetsView | null>(null);
  const state = useMemo(() => new DropTargetsState(actions.setDragOverTargets, setView), [actions.setDragOverTargets]);
  const shown = view ?? state.current;
  const dragging = page.isDragOver || page.dragOverTargets;
  const colours = useFolderColours(shown.foldersOpen ? page.folders.map((f) => f.name) : []);
  const button = useDragOver<HTMLDivElement>();
  const grid = useRef<HTMLDivElement>(null);
  useEdgeScroll(grid, dragging && shown.foldersOpen);

  useEffect(() => state.buttonHover(button.isDragOver), [button.isDragOver, state]);

  useEffect(() => {
    if (!dragging) state.close();
  }, [dragging, state]);
  useEffect(() => () => state.close(), [state]);

  const hover = useMemo(() => (name: string, over: boolean) => state.targetHover(name, over), [state]);

  const drop = async (folder: FolderEntry | null, event: DragEvent) => {
    const name = folder ? folder.name : newFolderName(new Date());
    const records = await storeIntoFolder(api, event, name);
    state.dropped();
    actions.dropToFolder(name, records);
  };

  return (
    <div className="drop-targets" data-dragging={dragging ? "" : undefined}>
      {dragging && (
        <>
          <svg className="drop-targets__border" aria-hidden="true">
            <rect x="1" y="1" rx="22" ry="22" />
          </svg>
          {/* Not a button: WebKitGTK gives a drag over a button no events. */}
          <div
            className="drop-targets__folders"
            ref={button.ref}
            data-hovered={shown.buttonHovered ? "" : undefined}
            onDragOver={button.onDragOver}
          >
            <FoldersIcon />
            Folders
          </div>
        </>
      )}
      {shown.foldersOpen ? (
        <div className="drop-targets__grid folders-grid" ref={grid} role="list" aria-label="Drop into a folder">
          <div role="listitem" className="folders-grid__cell">
            <Target folder={null} onHover={hover} onDrop={drop} />
          </div>
          {page.folders.map((folder) => (
            <div key={folder.name} role="listitem" className="folders-grid__cell">
              <Target folder={folder} colour={colours[folder.name]} onHover={hover} onDrop={drop} />
            </div>
          ))}
        </div>
      ) : (
        <div className="drop-targets__empty">
          <FramesIcon />
          <span>Drop Files Here</span>
        </div>
      )}
    </div>
  );
}
