// Under the collapsed stack: the two quick actions around the button that expands the window.
import type { QuickAction } from "../../shared/client/constants";
import { RoundButton } from "../../shared/ui/components";
import { StackIcon } from "../../shared/ui/icons";
import { quickActionLooks } from "../../shared/ui/quick_actions";
import type { ChromeProps } from "./chrome_props";
import { useApi } from "../../shared/client/api_context";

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
    const { button: label, icon: Icon } = quickActionLooks[action in quickActionLooks ? action : "folders"];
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
