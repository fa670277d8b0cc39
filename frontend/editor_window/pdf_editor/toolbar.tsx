// The PDF editor's toolbar: pages panel, tool modes, signing, the mode's colours and sizes,
// annotation history, page-change undo, the page field and zoom.
import classNames from "classnames";
import { type ReactNode, useEffect, useState } from "react";
import { ColorControl } from "../color_control";
import { MODES, modeEntry, type PdfMode, type PdfToolState } from "./tools";

export interface ToolbarProps {
  tools: PdfToolState;
  // A document is open, nothing runs and it loaded.
  usable: boolean;
  panelShown: boolean;
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
  canUndoPages: boolean;
  page: number;
  pageCount: number;
  scale: number;
  onTogglePanel(): void;
  onMode(mode: PdfMode): void;
  onSign(): void;
  onSetting(key: keyof PdfToolState, value: string | number): void;
  onEditing(name: "undo" | "redo" | "delete"): void;
  onUndoPages(): void;
  onPage(page: number): void;
  onZoom(direction: "in" | "out"): void;
  onFitWidth(): void;
}

function Separator() {
  return <span className="pdf-toolbar__separator" role="separator" />;
}

function Tool(props: { title: string; label?: string; onClick(): void; disabled?: boolean; active?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      className={classNames("editor-tool", props.active && "editor-tool--active")}
      title={props.title}
      aria-label={props.label}
      aria-pressed={props.active}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

// The page number field: Enter goes to the typed page when it is one of the document's.
function PageField({ page, pageCount, disabled, onPage }: { page: number; pageCount: number; disabled: boolean; onPage(page: number): void }) {
  const [text, setText] = useState(String(page));
  useEffect(() => setText(String(page)), [page]);
  return (
    <label className="pdf-toolbar__page">
      <input
        className="pdf-toolbar__page-input"
        aria-label="Page"
        inputMode="numeric"
        value={text}
        disabled={disabled}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          const typed = Number(text.trim());
          if (Number.isInteger(typed) && typed >= 1 && typed <= pageCount) onPage(typed);
          else setText(String(page));
        }}
        onBlur={() => setText(String(page))}
      />
      <span>of {pageCount}</span>
    </label>
  );
}

export function Toolbar(props: ToolbarProps) {
  const { tools, usable } = props;
  const entry = modeEntry(tools.mode);
  return (
    <div className="editor-toolbar" role="toolbar" aria-label="PDF tools">
      <Tool title="Pages" active={props.panelShown} onClick={props.onTogglePanel}>
        Pages
      </Tool>
      <Separator />
      {MODES.map((mode) => (
        <Tool key={mode.mode} title={mode.label} active={tools.mode === mode.mode} disabled={!usable} onClick={() => props.onMode(mode.mode)}>
          {mode.label}
        </Tool>
      ))}
      <Tool title="Sign" disabled={!usable} onClick={props.onSign}>
        Sign
      </Tool>
      {entry.colors && (
        <>
          <Separator />
          <ColorControl
            value={String(tools[entry.colors.key])}
            presets={entry.colors.presets}
            onChange={(color) => props.onSetting(entry.colors!.key, color)}
          />
        </>
      )}
      {entry.sizes && (
        <>
          <Separator />
          {entry.sizes.values.map((size, i) => (
            <Tool
              key={size}
              title={entry.sizes!.tooltip + size}
              active={tools[entry.sizes!.key] === size}
              onClick={() => props.onSetting(entry.sizes!.key, size)}
            >
              <span className="pdf-toolbar__dot" style={{ width: 3 + 3 * i, height: 3 + 3 * i }} />
            </Tool>
          ))}
        </>
      )}
      <Separator />
      <Tool title="Undo (Ctrl+Z)" disabled={!props.canUndo} onClick={() => props.onEditing("undo")}>
        Undo
      </Tool>
      <Tool title="Redo (Ctrl+Shift+Z)" disabled={!props.canRedo} onClick={() => props.onEditing("redo")}>
        Redo
      </Tool>
      <Tool title="Delete selected (Delete)" disabled={!props.hasSelection} onClick={() => props.onEditing("delete")}>
        Delete selected
      </Tool>
      {props.canUndoPages && (
        <Tool title="Undo the last page change" label="Undo the last page change" disabled={!usable} onClick={props.onUndoPages}>
          <span aria-hidden="true">↶ </span>Pages
        </Tool>
      )}
      <Separator />
      <PageField page={props.page} pageCount={props.pageCount} disabled={!usable} onPage={props.onPage} />
      <Separator />
      <Tool title="Zoom out" label="Zoom out" onClick={() => props.onZoom("out")}>
        −
      </Tool>
      <span className="pdf-toolbar__zoom">{Math.round(props.scale * 100)}%</span>
      <Tool title="Zoom in" label="Zoom in" onClick={() => props.onZoom("in")}>
        +
      </Tool>
      <Tool title="Fit width" onClick={props.onFitWidth}>
        Fit width
      </Tool>
    </div>
  );
}
