// The parts both file menus are made of: header, icon buttons, action rows and cloud rows, and the
// state they share (capabilities, cloud statuses, open sub-menus).
import { type ReactNode, useEffect, useMemo, useState } from "react";
import { ListButton } from "../ui/list_button";
import { getWindowOffset } from "../ui/file_kinds";
import {
  ChevronRightIcon,
  CopyIcon,
  DriveIcon,
  DropboxIcon,
  EditIcon,
  FolderIcon,
  MoveIcon,
  OneDriveIcon,
  PdfIcon,
  PenIcon,
  PropertiesIcon,
  SlidersIcon,
  TrashIcon,
  ZipIcon,
} from "../ui/icons";
import { MENU_ITEM, SUB_MENU, useMenuKeys } from "./menu_keys";
import { allCapabilities, type Capabilities, readCapabilities } from "../client/capabilities";
import { type CloudKey, type CloudStatus, cloudStatusesFrom, clouds, connectedClouds } from "./records";
import type { ButtonKey, MenuLayout, RowKey } from "./rows";
import { type Anchor, type SubMenuMarks, SubMenus } from "./sub_menus";
import "./menu.css";
import { useApi } from "../client/api_context";
import { removeOnAbort } from "../client/listening";

const rowIcons: Record<RowKey, () => ReactNode> = {
  edit: EditIcon,
  copy: CopyIcon,
  move: MoveIcon,
  zip: ZipIcon,
  createPdf: PdfIcon,
  pdfTools: SlidersIcon,
  showInFolder: FolderIcon,
};

const buttonIcons: Record<ButtonKey, () => ReactNode> = {
  rename: PenIcon,
  properties: PropertiesIcon,
  delete: TrashIcon,
};

const cloudIcons: Record<CloudKey, () => ReactNode> = {
  drive: DriveIcon,
  onedrive: OneDriveIcon,
  dropbox: DropboxIcon,
};

// A sub-menu opens beside its row: right edge plus the popup gap, level with the row's top.
export function besideRow(row: Element): Anchor {
  return () => {
    const rect = row.getBoundingClientRect();
    return { x: rect.right + getWindowOffset(), y: rect.top };
  };
}

export interface FileMenuState {
  capabilities: Capabilities;
  connected: CloudKey[];
  marks: SubMenuMarks;
  subMenus: SubMenus;
}

// Capabilities and cloud statuses read at start and followed, and the sub-menu logic.
export function useFileMenuState(): FileMenuState {
  const [capabilities, setCapabilities] = useState<Capabilities>(allCapabilities);
  const [statuses, setStatuses] = useState<CloudStatus[]>([]);
  const [marks, setMarks] = useState<SubMenuMarks>({ pdfOpen: false, openCloud: null });
  const api = useApi();
  const subMenus = useMemo(() => new SubMenus(api, setMarks), [api]);

  useEffect(() => {
    api.getPlatformCapabilities().then(
      (answer) => setCapabilities(readCapabilities(answer)),
      (err: unknown) => console.error("reading platform capabilities failed", err),
    );
    api.getCloudStatuses().then(
      (answer) => setStatuses(cloudStatusesFrom(answer)),
      (err: unknown) => console.error("reading cloud statuses failed", err),
    );
    const effect = new AbortController();
    removeOnAbort(
      effect.signal,
      api.onCloudStatusChanged((answer: unknown) => setStatuses(cloudStatusesFrom(answer))),
      api.onCloudActionsClosed(() => subMenus.cloudClosed()),
      api.onPdfToolsClosed(() => subMenus.pdfClosed()),
      () => subMenus.dispose(),
    );
    return () => effect.abort();
  }, [api, subMenus]);

  const keys = useMemo(
    () => ({
      openSubMenu: (item: HTMLElement) => {
        const target = item.getAttribute(SUB_MENU);
        if (target === "pdf") subMenus.openPdf(besideRow(item));
        else if (target) subMenus.openCloudNow(target as CloudKey, besideRow(item));
      },
      back: () => subMenus.closeOpen(),
    }),
    [subMenus],
  );
  useMenuKeys(keys);

  return { capabilities, connected: connectedClouds(statuses), marks, subMenus };
}

// A request whose answer the menu does not use: a failure is only logged.
export function fire(what: string, request: Promise<unknown>): void {
  request.catch((err: unknown) => console.error(`${what} failed`, err));
}

interface FileMenuProps {
  layout: MenuLayout;
  state: FileMenuState;
  // The Delete button in the delete colour.
  redDelete: boolean;
  onButton(key: ButtonKey): void;
  onRow(key: RowKey): void;
}

export function FileMenu({ layout, state, redDelete, onButton, onRow }: FileMenuProps) {
  const { marks, subMenus, connected } = state;
  return (
    <main className="context-menu__container file-menu">
      <div className="context-menu__base">
        <h1 className="context-menu__base-title">{layout.title}</h1>
        <div className="context-menu__base-subtitle">{layout.subtitle}</div>
      </div>
      <div className="context-menu__separator" role="separator" />
      <div className="context-menu__btn-group" role="menu" aria-label={`${layout.title}: file`}>
        {layout.buttons.map(({ key, label }) => {
          const Icon = buttonIcons[key];
          return (
            <button
              key={key}
              type="button"
              role="menuitem"
              className={key === "delete" && redDelete ? "file-menu__delete" : undefined}
              aria-label={label}
              title={label}
              {...{ [MENU_ITEM]: "" }}
              onClick={() => onButton(key)}
            >
              <Icon />
            </button>
          );
        })}
      </div>
      <div className="context-menu__separator" role="separator" />
      <div className="context-menu__actions" role="menu" aria-label={`${layout.title}: actions`}>
        {layout.rows.map(({ key, label }) => {
          const Icon = rowIcons[key];
          if (key === "pdfTools") {
            return (
              <ListButton
                key={key}
                role="menuitem"
                aria-haspopup="menu"
                aria-expanded={marks.pdfOpen}
                active={marks.pdfOpen}
                startContent={<Icon />}
                endContent={<ChevronRightIcon />}
                {...{ [MENU_ITEM]: "", [SUB_MENU]: "pdf" }}
                onPointerEnter={(e) => subMenus.pdfEnter(besideRow(e.currentTarget))}
                onPointerLeave={() => subMenus.pdfLeave()}
                onClick={(e) => subMenus.openPdf(besideRow(e.currentTarget))}
              >
                {label}
              </ListButton>
            );
          }
          return (
            <ListButton
              key={key}
              role="menuitem"
              startContent={<Icon />}
              {...{ [MENU_ITEM]: "" }}
              onClick={() => onRow(key)}
            >
              {label}
            </ListButton>
          );
        })}
      </div>
      {connected.length > 0 && (
        <>
          <div className="context-menu__separator" role="separator" />
          <div className="context-menu__actions" role="menu" aria-label={`${layout.title}: clouds`}>
            {clouds
              .filter(({ key }) => connected.includes(key))
              .map(({ key, label }) => {
                const Icon = cloudIcons[key];
                const open = marks.openCloud === key;
                return (
                  <ListButton
                    key={key}
                    role="menuitem"
                    aria-haspopup="menu"
                    aria-expanded={open}
                    active={open}
                    className="file-menu__cloud"
                    startContent={<Icon />}
                    endContent={<ChevronRightIcon />}
                    {...{ [MENU_ITEM]: "", [SUB_MENU]: key }}
                    onPointerEnter={(e) => subMenus.cloudEnter(key, besideRow(e.currentTarget))}
                    onPointerLeave={() => subMenus.cloudLeave()}
                    onClick={(e) => subMenus.openCloudNow(key, besideRow(e.currentTarget))}
                  >
                    {label}
                  </ListButton>
                );
              })}
          </div>
        </>
      )}
    </main>
  );
}
