// The expanded window's grid of all the active folder's files: its state and keys, with the rows
// drawn by `GridView`; selection by click, check box, keys and marquee, and the drags and popups
// that act on the selection.
import { motion } from "framer-motion";
import { type KeyboardEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { dropWindowTileReferenceWidth } from "../../shared/client/constants";
import { useApi } from "../../shared/client/api_context";
import { isEditable } from "../editable";
import { rootPaths } from "../drag_out";
import { gridLayout, gridMetrics } from "../grid_layout";
import type { PageRecord } from "../records";
import { clampSelection, emptySelection, isNavKey, navigate, type Selection, selectAll, selectIndex } from "../selection";
import type { Point, StoredFileTileProps } from "../tiles/tile_view";
import { useMarqueeSelection } from "../use_marquee";
import { GridView } from "./grid_view";
import { removeOnAbort } from "../../shared/client/listening";

type TileActions = Pick<
  StoredFileTileProps,
  "onSelect" | "onCheckClick" | "onDrag" | "onContextMenu" | "onOpen" | "onRenameComplete"
>;

export interface ExpandedGridProps {
  files: readonly PageRecord[];
  isDraggingOut: boolean;
  selectionResetKey: number;
  renamingFilePath: string | null;
  menuPath: string | null;
  onRenameComplete(file: PageRecord, typed: string | null): Promise<boolean>;
  onMenuOpen(path: string): void;
  // A drag-out of these records starts; `selection` tells a drag of the grid's selection.
  onDragOut(records: readonly PageRecord[], selection: boolean): void;
  onOpen(file: PageRecord): void;
}

export const tileId = (index: number) => `tile-${index}`;

// An empty selection stays as it is, so that clearing it draws nothing again.
const cleared = (s: Selection): Selection =>
  s.selected.length === 0 && s.anchor === null ? s : { ...emptySelection, focus: s.focus };

const rootFontSize = () => parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;

export function ExpandedGrid(props: ExpandedGridProps) {
  const api = useApi();
  const { files } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const view = useRef<GridView | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [isDraggingSelected, setIsDraggingSelected] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);

  const count = files.length;
  const layout = useMemo(
    () => gridLayout(count, size.width, window.innerWidth, gridMetrics(rootFontSize()), dropWindowTileReferenceWidth),
    [count, size.width],
  );
  const selectedSet = useMemo(() => new Set(selection.selected), [selection.selected]);
  const selectionMode = selection.selected.length > 0;
  const selectedRecords = () => selection.selected.map((i) => files[i]).filter((f): f is PageRecord => f !== undefined);

  const contextMenu = (file: PageRecord, index: number, screen: Point) => {
    props.onMenuOpen(file.path);
    if (selectedSet.has(index) && selection.selected.length > 1) {
      setMenuOpen(true);
      api.openMultiFileActions(selectedRecords(), screen);
    } else {
      api.openFileActions(file, screen, false, null);
    }
  };

  const drag = (file: PageRecord, index: number) => {
    if (!selectedSet.has(index)) {
      props.onDragOut([file], false);
      return;
    }
    const records = selectedRecords();
    if (rootPaths(records).length === 0) return;
    setIsDraggingSelected(true);
    props.onDragOut(records, true);
  };

  const latest = useRef({ selection, menuOpen, selectedRecords, drag, contextMenu, props });
  latest.current = { selection, menuOpen, selectedRecords, drag, contextMenu, props };

  // The tiles' callbacks stay the same from render to render and read the grid's current state.
  const tileActions = useMemo<TileActions>(
    () => ({
      onSelect: (i, shift) => setSelection((s) => selectIndex(s, i, shift)),
      onCheckClick: (i, shift) => setSelection((s) => selectIndex(s, i, shift && s.selected.length > 0)),
      onDrag: (file, index) => latest.current.drag(file, index),
      onContextMenu: (file, index, screen) => latest.current.contextMenu(file, index, screen),
      onOpen: (file) => latest.current.props.onOpen(file),
      onRenameComplete: (file, typed) => latest.current.props.onRenameComplete(file, typed),
    }),
    [],
  );

  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const observer = new ResizeObserver(([entry]) => {
      const box = entry?.contentRect;
      if (box && box.width > 0 && box.height > 0) setSize({ width: box.width, height: box.height });
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A new list clears the selection or drops the indices past its end in the render that shows
  // it, before any commit: no frame puts the old selection's indices on the new files.
  const [selectionList, setSelectionList] = useState({ resetKey: props.selectionResetKey, count });
  if (selectionList.resetKey !== props.selectionResetKey || selectionList.count !== count) {
    setSelectionList({ resetKey: props.selectionResetKey, count });
    const clamped = clampSelection(selection, count);
    setSelection(selectionList.resetKey !== props.selectionResetKey ? cleared(clamped) : clamped);
  }

  const clear = () => setSelection(cleared);

  useEffect(() => {
    if (!props.isDraggingOut) setIsDraggingSelected(false);
  }, [props.isDraggingOut]);

  useEffect(() => {
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onMultiFileActionsClose(() => setMenuOpen(false)),
    );
    return () => effect.abort();
  }, [api]);

  useEffect(() => {
    const blur = () => {
      if (!latest.current.menuOpen) clear();
    };
    const press = (event: PointerEvent) => {
      if (latest.current.menuOpen || event.shiftKey || event.ctrlKey) return;
      if ((event.target as Element).closest?.(".stored-file")) return;
      clear();
    };
    const key = (event: globalThis.KeyboardEvent) => {
      const { selection: s, selectedRecords: records } = latest.current;
      if (s.selected.length === 0 || isEditable(event.target)) return;
      if (event.key === "c" && event.ctrlKey) {
        event.preventDefault();
        const paths = rootPaths(records());
        if (paths.length > 0) api.copyToClipboard(paths);
      } else if (event.key === "Escape") {
        clear();
      } else if (event.key === "Delete") {
        event.preventDefault();
        api.deleteSelectedFiles(records());
      }
    };
    const effect = new AbortController();
    const { signal } = effect;
    window.addEventListener("blur", blur, { signal });
    document.addEventListener("pointerdown", press, { capture: true, signal });
    window.addEventListener("keydown", key, { signal });
    return () => effect.abort();
  }, [api]);

  const startArea = host?.closest<HTMLElement>(".container") ?? null;
  const marquee = useMarqueeSelection({
    host,
    startArea,
    scroller,
    layout,
    selected: selection.selected,
    canStart: props.renamingFilePath === null && !menuOpen,
    onSelect: (selected, anchor) => setSelection((s) => ({ ...s, selected, anchor })),
  });

  const scrollTo = (index: number) => view.current?.scrollToIndex(index);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isEditable(event.target) || count === 0) return;
    const s = selection;
    if (isNavKey(event.key)) {
      event.preventDefault();
      const visibleRows = Math.max(1, Math.floor((size.height - layout.topOffset) / layout.rowHeight));
      const next = navigate(s, event.key, event.shiftKey, count, layout.columns, visibleRows);
      setSelection(next);
      scrollTo(next.focus);
    } else if (event.key === " ") {
      event.preventDefault();
      setSelection(selectIndex(s, s.focus, event.shiftKey));
    } else if (event.key === "a" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      setSelection(selectAll(s, count));
    } else if (event.key === "Enter") {
      const file = files[s.focus];
      if (file) props.onOpen(file);
    } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      const file = files[s.focus];
      const tile = document.getElementById(tileId(s.focus));
      if (!file || !tile) return;
      const box = tile.getBoundingClientRect();
      contextMenu(file, s.focus, {
        x: Math.round(window.screenX + box.left + box.width / 2),
        y: Math.round(window.screenY + box.top + box.height / 2),
      });
    }
  };

  useLayoutEffect(() => {
    if (!scroller) return;
    const grid = new GridView(scroller);
    view.current = grid;
    return () => {
      grid.dispose();
      view.current = null;
    };
  }, [scroller]);

  // Every render hands the grid the tiles' current state; the grid touches only what changed.
  useLayoutEffect(() => {
    view.current?.update({
      files,
      layout,
      height: size.height,
      tileProps: (file, i) => ({
        file,
        idx: i,
        id: tileId(i),
        draggable: true,
        isExpanded: true,
        isSelected: selectedSet.has(i),
        isSelectionMode: selectionMode,
        isDraggingSelected,
        parentIsDraggingOut: props.isDraggingOut,
        focused: props.menuPath === file.path,
        current: selection.focus === i,
        isRenaming: props.renamingFilePath === file.path,
        asOption: props.renamingFilePath === null,
        ...tileActions,
      }),
    });
  });

  const setRefs = (element: HTMLDivElement | null) => {
    hostRef.current = element;
    setHost(element);
  };

  return (
    <motion.div
      ref={setRefs}
      className="expanded-grid"
      initial={{ opacity: 0, x: -50 }}
      animate={{ opacity: 1, x: 0 }}
      transition={{ type: "spring", duration: 0.45 }}
    >
      {size.width > 0 && (
        <div
          ref={setScroller}
          className="expanded-grid__scroller"
          {...(props.renamingFilePath === null
            ? {
                role: "listbox",
                "aria-multiselectable": true,
                "aria-activedescendant": count > 0 ? tileId(selection.focus) : undefined,
              }
            : { role: "group" })}
          aria-label="Files"
          tabIndex={0}
          onKeyDown={onKeyDown}
          style={{ height: size.height, width: size.width }}
        />
      )}
      {marquee && marquee.right > marquee.left && marquee.bottom > marquee.top && (
        <div
          className="marquee"
          style={{
            left: marquee.left,
            top: marquee.top,
            width: marquee.right - marquee.left,
            height: marquee.bottom - marquee.top,
          }}
        />
      )}
    </motion.div>
  );
}
