// The options menu's submenu of actions on the whole shelf.
import { APP_NAME } from "../shared/client/constants";
import { ClipboardIcon, CopyIcon, MoveIcon, TrashIcon } from "../shared/ui/icons";
import { ListButton } from "../shared/ui/list_button";
import { MENU_ITEM, useMenuKeys } from "../shared/menus/menu_keys";
import { useApi } from "../shared/client/api_context";

// The native side reports these requests' outcomes itself.
const fireAndForget = (request: Promise<unknown>, what: string) => {
  request.catch((err: unknown) => console.error(`${what} failed`, err));
};

export function GeneralActions() {
  const api = useApi();
  useMenuKeys({ back: () => api.closeGeneralActions() });
  const item = { [MENU_ITEM]: "" };
  return (
    <main
      className="context-menu__container"
      onPointerEnter={() => api.cancelCloseGeneralActions()}
      onPointerLeave={() => api.scheduleCloseGeneralActions()}
    >
      <div className="context-menu__label">General Actions</div>
      <div className="context-menu__actions">
        <ListButton
          startContent={<ClipboardIcon />}
          {...item}
          onClick={() => {
            fireAndForget(api.addFromClipboard(), "Adding from clipboard");
            api.closeGeneralActions();
            api.closeOptions();
          }}
        >
          Add from Clipboard
        </ListButton>
        <ListButton startContent={<CopyIcon />} {...item} onClick={() => fireAndForget(api.copyAllTo(), "Copying all")}>
          Copy to ...
        </ListButton>
        <ListButton startContent={<MoveIcon />} {...item} onClick={() => fireAndForget(api.moveAllTo(), "Moving all")}>
          Move to ...
        </ListButton>
      </div>
      <div className="context-menu__separator" role="separator" />
      <div className="context-menu__actions">
        <ListButton cancel startContent={<TrashIcon />} {...item} onClick={() => fireAndForget(api.clearAll(), "Clearing all")}>
          {`Clear ${APP_NAME}`}
        </ListButton>
      </div>
    </main>
  );
}
