// The image editor's tools, colours, widths, history, rotation and zoom: each button runs its
// command, as its key does.
import classNames from "classnames";
import { COMMANDS, type Command, TOOL_COMMANDS } from "./commands";
import { COLOR_PRESETS, STROKE_WIDTHS } from "./constants";
import type { EditSession } from "./edit_session";
import type { EditorState } from "./editor_state";

interface ToolbarProps {
  session: EditSession;
  state: EditorState;
}

function Separator() {
  return <span className="image-toolbar__separator" role="separator" />;
}

function CommandButton({ command, session, state }: ToolbarProps & { command: Command }) {
  const active = command.active?.(state);
  return (
    <button
      type="button"
      className={classNames("editor-tool", active && "editor-tool--active")}
      title={command.title ?? command.label}
      aria-pressed={active}
      disabled={command.enabled ? !command.enabled(state) : undefined}
      onClick={() => command.perform(session)}
    >
      {command.label}
    </button>
  );
}

export function Toolbar({ session, state }: ToolbarProps) {
  const loaded = state.image !== null;
  const run = (command: Command) => <CommandButton key={command.name} command={command} session={session} state={state} />;
  return (
    <div className="editor-toolbar" role="toolbar" aria-label="Image tools">
      {TOOL_COMMANDS.map(run)}
      <Separator />
      {state.tool === "crop" ? (
        <>{[COMMANDS.applyCrop, COMMANDS.resetCrop, COMMANDS.cancel].map(run)}</>
      ) : (
        <>
          <span className="image-toolbar__colors" role="group" aria-label="Colour">
            {COLOR_PRESETS.map((color) => (
              <button
                key={color}
                type="button"
                className={classNames("image-toolbar__swatch", state.color === color && "image-toolbar__swatch--active")}
                style={{ background: color }}
                title={color}
                aria-label={color}
                aria-pressed={state.color === color}
                onClick={() => session.setColor(color)}
              />
            ))}
          </span>
          {STROKE_WIDTHS.map((width) => (
            <button
              key={width}
              type="button"
              className={classNames("editor-tool", state.width === width && "editor-tool--active")}
              title={`Stroke ${width}`}
              aria-label={`Stroke ${width}`}
              aria-pressed={state.width === width}
              disabled={!loaded}
              onClick={() => session.setWidth(width)}
            >
              <span className="image-toolbar__dot" style={{ width: 2 + 0.75 * width, height: 2 + 0.75 * width }} />
            </button>
          ))}
        </>
      )}
      <Separator />
      {[COMMANDS.undo, COMMANDS.redo, COMMANDS.deleteSelected].map(run)}
      <Separator />
      {[COMMANDS.rotateLeft, COMMANDS.rotateRight].map(run)}
      <Separator />
      {run(COMMANDS.zoomOut)}
      <span className="image-toolbar__zoom">{Math.round(state.view.zoom * 100)}%</span>
      {run(COMMANDS.zoomIn)}
      {run(COMMANDS.fit)}
    </div>
  );
}
