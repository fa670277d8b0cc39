// A folder card that takes drops: hovered while a drag is over it, the drop handed on.
import { type DragEvent, type ReactNode, useEffect } from "react";
import type { FolderEntry } from "../records";
import { useDragOver } from "../use_drag_over";
import { FolderTile } from "./folder_tile";

export interface FolderDropTileProps {
  folder: FolderEntry;
  colour?: string;
  label?: string;
  children?: ReactNode;
  onClick?(): void;
  onHover?(over: boolean): void;
  onDrop(event: DragEvent): void;
}

export function FolderDropTile({ onHover, onDrop, ...tile }: FolderDropTileProps) {
  const { ref, isDragOver, onDragOver, resetDrag } = useDragOver<HTMLDivElement>();
  useEffect(() => onHover?.(isDragOver), [isDragOver, onHover]);
  return (
    <FolderTile
      {...tile}
      ref={ref}
      hovered={isDragOver}
      onDragOver={onDragOver}
      onDrop={(event) => {
        event.preventDefault();
        event.stopPropagation();
        resetDrag();
        onDrop(event);
      }}
    />
  );
}
