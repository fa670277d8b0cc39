// Under the collapsed stack: the two quick actions around the button that expands the window.
import type { ReactNode } from "react";
import type { QuickAction } from "../../shared/client/constants";
import { RoundButton } from "../../shared/ui/components";
import { ClearIcon, ClipboardIcon, CopyToIcon, FoldersIcon, MoveToIcon, StackIcon } from "./icons";
import type { ChromeProps } from "./index";
import { useApi } from "../../shared/client/api_context";

const quickActions: Record<QuickAction, { label: string; icon: () => ReactNode }> = {
  folders: { label: "Folders", icon: FoldersIcon },
  "add-from-clipboard": { label: "Add from clipboard", icon: ClipboardIcon },
  "copy-to": { label: "Copy all to", icon: CopyToIcon },
  "move-to": { label: "Move all to", icon: MoveToIcon },
  "clear-folder": { label: "Clear folder", icon: ClearIcon },
};

export function countText(count: number): string {
  return count > 99 ? "99.." : String(count);
}

export function Footer({ page, actions }: ChromeProps) {
  const api = useApi();
  const name = page.activeFolder?.name ?? "";

  const run = (action: QuickAction) => {
    const request = {
      folders: null,
      "add-from-clipboard": () => api.addFromClipboard(),
      "copy-to": () => api.copyAllTo(),
      "move-to": () => api.moveAllTo(),
      "clear-folder": () => api.clearActiveFolder(),
    }[action];
    if (request === null) actions.setShowFolders(true);
    else request?.().catch((err: unknown) => console.error(`quick action ${action} failed`, err));
  };

  const quick = (action: QuickAction) => {
    const { label, icon: Icon } = quickActions[action] ?? quickActions.folders;
    return (
      <RoundButton className="footer__quick" aria-label={label} title={label} onClick={() => run(action)}>
        <Icon />
      </RoundButton>
    );
  };

  return (
    <div className="footer">
      {quick(page.leftAction)}
      <button
        type="button"
        className="control-button"
        title={name}
        aria-label={`Expand: ${page.images.length} files in ${name}`}
        onClick={() => api.expandDropWindow()}
      >
        <span className="control-button__count">{countText(page.images.length)}</span>
        <span className="control-button__name">{name}</span>
        <StackIcon />
      </button>
      {quick(page.rightAction)}
    </div>
  );
}
