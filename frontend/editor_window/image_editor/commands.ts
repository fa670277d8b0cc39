// Every editor command as one entry: the keyboard runs the one whose key test passes, the toolbar
// shows each as a button. A key test sees the press and the editor as they are now.
import type { EditSession } from "./edit_session";
import type { EditorState } from "./editor_state";
import { addRotation } from "./geometry";
import { TOOL_LIST, type Tool } from "./tools";

export interface KeyPress {
  // As `shortcutKey` reads it: lower case, and the physical key's letter on other layouts.
  key: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
}

export interface Command {
  name: string;
  label: string;
  title?: string;
  keyTest?(press: KeyPress, session: EditSession): boolean;
  // A button whose command is not enabled is greyed out; without a test it always is enabled.
  enabled?(state: EditorState): boolean;
  active?(state: EditorState): boolean;
  perform(session: EditSession): void;
}

const plain = (press: KeyPress) => !press.ctrl && !press.alt;
const loaded = (state: EditorState) => state.image !== null;

function toolCommand({ tool, label, key }: { tool: Tool; label: string; key: string }): Command {
  return {
    name: `tool-${tool}`,
    label,
    title: `${label} (${key.toUpperCase()})`,
    keyTest: (press, session) => plain(press) && press.key === key && loaded(session.state),
    enabled: loaded,
    active: (state) => state.tool === tool,
    perform: (session) => session.chooseTool(tool),
  };
}

export const TOOL_COMMANDS: readonly Command[] = TOOL_LIST.map(toolCommand);

const rotate = (degrees: number) => (session: EditSession) => session.change((d) => ({ ...d, rotation: addRotation(d.rotation, degrees) }));
// A step through the history lets the selection go.
const step = (type: "undo" | "redo") => (session: EditSession) => {
  session.update({ selected: null });
  session.history({ type });
};
const zoomBy = (factor: number) => (session: EditSession) => session.view({ type: "zoom", factor });

export const COMMANDS = {
  applyCrop: {
    name: "apply-crop",
    label: "Apply",
    title: "Apply crop (Enter)",
    keyTest: (press, session) => plain(press) && press.key === "enter" && session.state.tool === "crop",
    perform: (session) => session.tools.crop.apply(),
  },
  resetCrop: {
    name: "reset-crop",
    label: "Reset",
    title: "Use the whole image",
    perform: (session) => session.tools.crop.reset(),
  },
  // What Escape gives up depends on the tool: the crop, the selection or the shape being drawn.
  cancel: {
    name: "cancel",
    label: "Cancel",
    title: "Cancel (Esc)",
    keyTest: (press, session) => plain(press) && press.key === "escape" && session.activeTool.cancellable === true,
    perform: (session) => session.activeTool.onCancel?.(),
  },
  undo: {
    name: "undo",
    label: "Undo",
    title: "Undo (Ctrl+Z)",
    keyTest: (press) => press.ctrl && press.key === "z" && !press.shift,
    enabled: (state) => state.history.past.length > 0,
    perform: step("undo"),
  },
  redo: {
    name: "redo",
    label: "Redo",
    title: "Redo (Ctrl+Shift+Z)",
    keyTest: (press) => press.ctrl && (press.key === "y" || (press.key === "z" && press.shift)),
    enabled: (state) => state.history.future.length > 0,
    perform: step("redo"),
  },
  deleteSelected: {
    name: "delete-selected",
    label: "Delete selected",
    title: "Delete selected (Delete)",
    keyTest: (press, session) => plain(press) && (press.key === "delete" || press.key === "backspace") && session.state.selected !== null,
    enabled: (state) => state.selected !== null,
    perform: (session) => {
      const { selected } = session.state;
      if (!selected) return;
      session.replaceShape(selected, null);
      session.update({ selected: null });
    },
  },
  rotateLeft: { name: "rotate-left", label: "Rotate left", enabled: loaded, perform: rotate(-90) },
  rotateRight: { name: "rotate-right", label: "Rotate right", enabled: loaded, perform: rotate(90) },
  zoomOut: { name: "zoom-out", label: "Zoom out", keyTest: (press) => press.ctrl && press.key === "-", perform: zoomBy(0.8) },
  zoomIn: {
    name: "zoom-in",
    label: "Zoom in",
    keyTest: (press) => press.ctrl && (press.key === "=" || press.key === "+"),
    perform: zoomBy(1.25),
  },
  fit: { name: "fit", label: "Fit", title: "Fit (Ctrl+0)", keyTest: (press) => press.ctrl && press.key === "0", perform: (session) => session.fitView() },
  actualSize: {
    name: "actual-size",
    label: "Actual size",
    keyTest: (press) => press.ctrl && press.key === "1",
    perform: (session) => session.view({ type: "actualSize" }),
  },
} satisfies Record<string, Command>;

export const ALL_COMMANDS: readonly Command[] = [...TOOL_COMMANDS, ...Object.values(COMMANDS)];

// The command a key press runs, if any.
export function commandForKey(press: KeyPress, session: EditSession): Command | undefined {
  return ALL_COMMANDS.find((command) => command.keyTest?.(press, session));
}
