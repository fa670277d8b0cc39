// The title bar: the window's drag region with the file's name, the unsaved mark, the save
// status, the save buttons and the window buttons.
import classNames from "classnames";
import type { MouseEvent } from "react";
import { useApi } from "../shared/client/api_context";
import { Button } from "../shared/ui/components";
import type { SaveMode } from "./contract";
import type { Status } from "./status";
import { WindowButtons } from "./window_buttons";

interface TitleBarProps {
  name: string | null;
  dirty: boolean;
  status: Status | null;
  canSave: boolean;
  saving: boolean;
  onSave(mode: SaveMode): void;
}

export function TitleBar({ name, dirty, status, canSave, saving, onSave }: TitleBarProps) {
  const api = useApi();
  const toggleMaximize = (event: MouseEvent) => {
    if (event.target === event.currentTarget) api.toggleMaximizeEditor();
  };
  const title = name ?? "Editor";
  return (
    <header className="title-bar" onDoubleClick={toggleMaximize}>
      <div className="title-bar__file">
        <span className="title-bar__name" title={title}>
          {title}
        </span>
        {dirty && (
          <span className="title-bar__dirty" role="img" aria-label="Unsaved changes">
            •
          </span>
        )}
        <span role="status" className={classNames("title-bar__status", { "title-bar__status--error": status?.kind === "error" })}>
          {status?.text ?? ""}
        </span>
      </div>
      <div className="title-bar__actions">
        <Button
          variant="secondary"
          disabled={!canSave || saving}
          title="Replace the original file (Ctrl+Shift+S)"
          onClick={() => onSave("overwrite")}
        >
          Overwrite
        </Button>
        <Button disabled={!canSave || saving} title="Save a copy next to the original (Ctrl+S)" onClick={() => onSave("copy")}>
          {saving ? "Saving…" : "Save copy"}
        </Button>
      </div>
      <WindowButtons />
    </header>
  );
}
