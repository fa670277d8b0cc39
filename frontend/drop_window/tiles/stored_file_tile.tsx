// One stored file: its preview, and in the grid its caption, check box and in-place rename.
import classNames from "classnames";
import { type MouseEvent, type PointerEvent, useEffect, useRef, useState } from "react";
import { formatBytes, formatNameShorter } from "../../shared/ui/file_kinds";
import { type PressState, pressStep } from "../press";
import { captionText, iconExtension, isLinkName, previewAddress } from "../preview";
import type { PageRecord } from "../records";
import { splitName } from "../rename_name";
import { FileTypeIcon } from "./file_type_icon";
import { CheckIcon, LinkIcon } from "./icons";

export interface Point {
  x: number;
  y: number;
}

export interface StoredFileTileProps {
  file: PageRecord;
  idx: number;
  draggable: boolean;
  isExpanded: boolean;
  // Stack: the whole stack is being dragged out.
  isDraggingAll?: boolean;
  // Stack: the tile's tilt in degrees.
  tilt?: number;
  isSelected?: boolean;
  isSelectionMode?: boolean;
  isDraggingSelected?: boolean;
  // The page's drag-out runs; when it ends the tile is no longer the dragged one.
  parentIsDraggingOut?: boolean;
  // Its actions popup is open.
  focused?: boolean;
  // It has the keyboard focus of the grid.
  current?: boolean;
  id?: string;
  // An option of the grid's list box (not while a file is renamed, when the list holds a field).
  asOption?: boolean;
  isRenaming?: boolean;
  onRenameComplete?: (file: PageRecord, typed: string | null) => Promise<boolean>;
  // A press released without moving (grid).
  onSelect?: (idx: number, shift: boolean) => void;
  onCheckClick?: (idx: number, shift: boolean) => void;
  // The press became a drag: the tile's own files, or the selection when it is selected.
  onDrag?: (file: PageRecord, idx: number) => void;
  onContextMenu?: (file: PageRecord, idx: number, screen: Point) => void;
  onOpen?: (file: PageRecord) => void;
}

function Preview({ file, placeholder }: { file: PageRecord; placeholder: "box" | "none" | null }) {
  const address = previewAddress(file);
  const [failedFor, setFailedFor] = useState<string | null>(null);
  if (placeholder === "box") return <div className="stored-file__placeholder" />;
  if (placeholder === "none") return null;
  if (address && failedFor !== address) {
    // Keyed by its address: a grid tile that shows another file gets a fresh image element, and
    // never the previous file's picture while the new one loads. Not lazy: the grid mounts only
    // the rows near view, and a lazy image is asked for only after the next layout.
    return (
      <img
        key={address}
        className="stored-file__image"
        src={address}
        alt=""
        decoding="async"
        draggable={false}
        onError={() => setFailedFor(address)}
      />
    );
  }
  if (isLinkName(file.name)) {
    return (
      <div className="stored-file__link">
        <LinkIcon />
        <span>{file.name.slice(0, -4)}</span>
      </div>
    );
  }
  return <FileTypeIcon extension={iconExtension(file.name)} />;
}

function RenameField({ file, onDone }: { file: PageRecord; onDone: (typed: string | null) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(() => splitName(file.name).base);
  const committed = useRef(false);
  const finish = (typed: string | null) => {
    if (committed.current) return;
    committed.current = true;
    onDone(typed);
  };
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    const outside = (event: Event) => {
      if (input.current && !input.current.contains(event.target as Node)) input.current.blur();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", outside, true);
    };
  }, []);
  const stop = (event: MouseEvent | PointerEvent) => event.stopPropagation();
  return (
    <input
      ref={input}
      className="stored-file__rename"
      aria-label="New name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => finish(text)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(text);
        else if (e.key === "Escape") finish(null);
      }}
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
    />
  );
}

// The grid reuses a tile for another file as it scrolls: what the tile holds for a file (its
// drag, a name typed and not yet listed) names that file's path and shows for it only.
export function StoredFileTile(props: StoredFileTileProps) {
  const { file, idx, draggable, isExpanded } = props;
  const [draggingPath, setDraggingPath] = useState<string | null>(null);
  const [pending, setPending] = useState<{ path: string; from: string; name: string } | null>(null);
  const press = useRef<PressState>({ kind: "idle" });
  const dragging = draggingPath === file.path;
  // A typed name shows until the list renames the file (or the rename fails).
  if (pending && (pending.path !== file.path || pending.from !== file.name)) setPending(null);
  const pendingName = pending && pending.path === file.path && pending.from === file.name ? pending.name : null;

  useEffect(() => {
    if (!props.parentIsDraggingOut && !props.isDraggingAll) setDraggingPath(null);
  }, [props.parentIsDraggingOut, props.isDraggingAll]);

  const placeholder: "box" | "none" | null =
    dragging || (props.isDraggingSelected && props.isSelected) || props.isDraggingAll
      ? isExpanded
        ? "box"
        : "none"
      : null;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button === 2) {
      event.preventDefault();
      props.onContextMenu?.(file, idx, { x: event.screenX, y: event.screenY });
      return;
    }
    if (event.button !== 0 || props.isRenaming) return;
    const startedOnCheck = (event.target as Element).closest(".stored-file__selected-icon");
    if (startedOnCheck) return;
    [press.current] = pressStep(press.current, { type: "down", x: event.clientX, y: event.clientY });
    const canDrag = draggable && (event.target as Element).closest(".stored-file__preview") !== null;
    const shift = event.shiftKey;
    const move = (e: globalThis.PointerEvent) => {
      const [next, outcome] = pressStep(press.current, { type: "move", x: e.clientX, y: e.clientY });
      press.current = next;
      if (outcome === "drag") {
        if (canDrag) {
          setDraggingPath(file.path);
          props.onDrag?.(file, idx);
        }
        done();
      }
    };
    const up = () => {
      const [next, outcome] = pressStep(press.current, { type: "up" });
      press.current = next;
      done();
      if (outcome === "click" && props.isSelectionMode) props.onSelect?.(idx, shift);
    };
    const cancel = () => {
      press.current = pressStep(press.current, { type: "cancel" })[0];
      done();
    };
    const done = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
  };

  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 0 && event.detail === 2 && !props.isRenaming) props.onOpen?.(file);
  };

  const onCheckPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    if (!isExpanded) return;
    props.onCheckClick?.(idx, event.shiftKey);
  };

  const rename = async (typed: string | null) => {
    const onDone = props.onRenameComplete;
    if (!onDone) return;
    if (typed !== null) {
      const next = typed.trim() === "" ? file.name : typed.trim() + splitName(file.name).extension;
      if (next !== file.name) setPending({ path: file.path, from: file.name, name: next });
    }
    const ok = await onDone(file, typed);
    if (!ok) setPending(null);
  };

  const shownName = pendingName ?? file.name;
  const showCheck = !dragging && !props.isDraggingSelected;
  return (
    <div
      role="none"
      className={classNames("file-item", { "file-item--stack": !isExpanded })}
      style={props.tilt !== undefined ? { transform: `rotate(${props.tilt}deg)` } : undefined}
    >
      <div
        id={props.id}
        role={props.asOption ? "option" : undefined}
        aria-selected={props.asOption ? Boolean(props.isSelected) : undefined}
        aria-label={isExpanded ? file.name : undefined}
        className={classNames("stored-file", { "stored-file--grid": isExpanded, "stored-file--current": props.current })}
        data-path={file.path}
        data-index={idx}
        data-active={dragging ? "" : undefined}
        data-focused={props.focused ? "" : undefined}
        data-selected={props.isSelected ? "" : undefined}
        data-selection-mode={props.isSelectionMode ? "" : undefined}
        onPointerDown={onPointerDown}
        onMouseDown={onMouseDown}
        onDragStart={(e) => e.preventDefault()}
      >
        {showCheck && (
          <span className="stored-file__selected-icon" aria-hidden="true" onPointerDown={onCheckPointerDown}>
            <CheckIcon />
          </span>
        )}
        <div className="stored-file__preview">
          <Preview file={file} placeholder={placeholder} />
        </div>
        {isExpanded && (
          <div className="stored-file__caption">
            {props.isRenaming ? (
              <RenameField file={file} onDone={rename} />
            ) : (
              <span className="stored-file__name" title={shownName}>
                {formatNameShorter(shownName)}
              </span>
            )}
            <span className="stored-file__size">{captionText(file, formatBytes(file.size))}</span>
          </div>
        )}
      </div>
    </div>
  );
}
