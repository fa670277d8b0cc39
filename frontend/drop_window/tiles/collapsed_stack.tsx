// The collapsed window's stack: the newest four files laid on top of each other, each slightly
// turned, the newest on top.
import { motion } from "framer-motion";
import { useRef } from "react";
import type { PageRecord } from "../records";
import { type Point, StoredFileTile } from "./stored_file_tile";

export interface CollapsedStackProps {
  files: readonly PageRecord[];
  isDraggingAll: boolean;
  entering: boolean;
  onEntered(): void;
  menuPath: string | null;
  onDrag(): void;
  onContextMenu(file: PageRecord, screen: Point): void;
  onOpen(file: PageRecord): void;
  random?: () => number;
}

export const STACK_SIZE = 4;

export function CollapsedStack(props: CollapsedStackProps) {
  const shown = props.files.slice(0, STACK_SIZE);
  const random = props.random ?? Math.random;
  // Each record keeps its tilt while it is shown, so the stack never jitters on a new render.
  const tilts = useRef(new Map<string, number>());
  const kept = new Map<string, number>();
  for (const file of shown) kept.set(file.path, tilts.current.get(file.path) ?? random());
  tilts.current = kept;
  const last = shown.length - 1;
  return (
    <div className="stack" role="group" aria-label="Newest files" data-dragging-out={props.isDraggingAll ? "" : undefined}>
      {shown.map((file, i) => {
        const r = kept.get(file.path) ?? 0;
        const tilt = 6 * r * (i % 2 === 0 ? -1 : 1);
        const tile = (
          <StoredFileTile
            file={file}
            idx={i}
            draggable
            isExpanded={false}
            isDraggingAll={props.isDraggingAll}
            tilt={tilt}
            focused={props.menuPath === file.path}
            onDrag={() => props.onDrag()}
            onContextMenu={(f, _idx, screen) => props.onContextMenu(f, screen)}
            onOpen={props.onOpen}
          />
        );
        return (
          <motion.div
            key={file.path}
            className="stack__slot"
            style={{ zIndex: STACK_SIZE - i }}
            initial={props.entering ? { opacity: 0, scale: 0.85, x: 50 } : false}
            animate={{ opacity: 1, scale: 1, x: 0 }}
            transition={{ type: "spring", duration: 0.25, bounce: 0.2, delay: props.entering ? (last - i) * 0.015 : 0 }}
            onAnimationComplete={i === 0 && props.entering ? props.onEntered : undefined}
          >
            {tile}
          </motion.div>
        );
      })}
    </div>
  );
}
