// The image editor's tools, colours, widths, history, rotation and zoom.
import classNames from "classnames";
import { COLOR_PRESETS, STROKE_WIDTHS } from "./constants";
import { TOOL_BUTTONS, type Tool } from "./tools";

export interface ToolbarProps {
  loaded: boolean;
  tool: Tool;
  color: string;
  width: number;
  zoom: number;
  canUndo: boolean;
  canRedo: boolean;
  hasSelection: boolean;
  onTool(tool: Tool): void;
  onColor(color: string): void;
  onWidth(width: number): void;
  onApplyCrop(): void;
  onResetCrop(): void;
  onCancelCrop(): void;
  onUndo(): void;
  onRedo(): void;
  onDelete(): void;
  onRotate(degrees: number): void;
  onZoom(factor: number): void;
  onFit(): void;
}

function Separator() {
  return <span className="image-toolbar__separator" role="separator" />;
}

function Button({ label, title, onClick, disabled, active }: { label: string; title?: string; onClick(): void; disabled?: boolean; active?: boolean }) {
  return (
    <button
      type="button"
      className={classNames("editor-tool", active && "editor-tool--active")}
      title={title ?? label}
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

export function Toolbar(props: ToolbarProps) {
  const { loaded, tool } = props;
  return (
    <div className="editor-toolbar" role="toolbar" aria-label="Image tools">
      {TOOL_BUTTONS.map((entry) => (
        <Button
          key={entry.tool}
          label={entry.label}
          title={`${entry.label} (${entry.key})`}
          active={tool === entry.tool}
          disabled={!loaded}
          onClick={() => props.onTool(entry.tool)}
        />
      ))}
      <Separator />
      {tool === "crop" ? (
        <>
          <Button label="Apply" title="Apply crop (Enter)" onClick={props.onApplyCrop} />
          <Button label="Reset" title="Use the whole image" onClick={props.onResetCrop} />
          <Button label="Cancel" title="Cancel (Esc)" onClick={props.onCancelCrop} />
        </>
      ) : (
        <>
          <span className="image-toolbar__colors" role="group" aria-label="Colour">
            {COLOR_PRESETS.map((color) => (
              <button
                key={color}
                type="button"
                className={classNames("image-toolbar__swatch", props.color === color && "image-toolbar__swatch--active")}
                style={{ background: color }}
                title={color}
                aria-label={color}
                aria-pressed={props.color === color}
                onClick={() => props.onColor(color)}
              />
            ))}
          </span>
          {STROKE_WIDTHS.map((width) => (
            <button
              key={width}
              type="button"
              className={classNames("editor-tool", props.width === width && "editor-tool--active")}
              title={`Stroke ${width}`}
              aria-label={`Stroke ${width}`}
              aria-pressed={props.width === width}
              disabled={!loaded}
              onClick={() => props.onWidth(width)}
            >
              <span className="image-toolbar__dot" style={{ width: 2 + 0.75 * width, height: 2 + 0.75 * width }} />
            </button>
          ))}
        </>
      )}
      <Separator />
      <Button label="Undo" title="Undo (Ctrl+Z)" disabled={!props.canUndo} onClick={props.onUndo} />
      <Button label="Redo" title="Redo (Ctrl+Shift+Z)" disabled={!props.canRedo} onClick={props.onRedo} />
      <Button label="Delete selected" title="Delete selected (Delete)" disabled={!props.hasSelection} onClick={props.onDelete} />
      <Separator />
      <Button label="Rotate left" disabled={!loaded} onClick={() => props.onRotate(-90)} />
      <Button label="Rotate right" disabled={!loaded} onClick={() => props.onRotate(90)} />
      <Separator />
      <Button label="Zoom out" onClick={() => props.onZoom(0.8)} />
      <span className="image-toolbar__zoom">{Math.round(props.zoom * 100)}%</span>
      <Button label="Zoom in" onClick={() => props.onZoom(1.25)} />
      <Button label="Fit" title="Fit (Ctrl+0)" onClick={props.onFit} />
    </div>
  );
}
