// The cloud-actions sub-menu: upload, upload and copy the share link, or remove the file menu's
// files on one provider, one file at a time, holding the popup open while it works.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { ListButton } from "../shared/ui/list_button";
import { CheckIcon, CloseIcon, CloudOffIcon, CopyIcon, UploadIcon } from "../shared/ui/icons";
import type { MenuFile } from "../shared/menus/records";
import {
  type ActionKey,
  type Step,
  barWidth,
  busyLabel,
  isLink,
  LINK_COPIED_MS,
  providerLabel,
  runBatch,
} from "./batch";
import { useKeepOpenOnHover } from "../shared/menus/keep_open_on_hover";
import "../shared/menus/menu.css";
import "./cloud_actions.css";
import { useApi } from "../shared/client/api_context";

interface Data {
  provider: string;
  files: MenuFile[];
}

export function CloudActionsApp() {
  const api = useApi();
  const [data, setData] = useState<Data | null>(null);
  const [busy, setBusy] = useState<ActionKey | null>(null);
  const [uploadStep, setUploadStep] = useState<Step | null>(null);
  const [removeStep, setRemoveStep] = useState<Step | null>(null);
  const [hovered, setHovered] = useState<ActionKey | null>(null);
  // "Link copied" shows in place of its row until the menu closes.
  const [copied, setCopied] = useState(false);
  const cancelled = useRef(false);
  const endWait = useRef<(() => void) | null>(null);
  const closeTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    const remove = api.cloudActionsData((provider: unknown, files: unknown) => {
      window.clearTimeout(closeTimer.current);
      setData({ provider: String(provider ?? ""), files: Array.isArray(files) ? (files as MenuFile[]) : [] });
      setBusy(null);
      setUploadStep(null);
      setRemoveStep(null);
      setCopied(false);
    });
    return () => {
      remove();
      window.clearTimeout(closeTimer.current);
    };
  }, [api]);
  useKeepOpenOnHover("cancelCloseCloudActions", "scheduleCloseCloudActions");

  if (!data) return null;
  const { provider, files } = data;

  const run = async (key: ActionKey) => {
    cancelled.current = false;
    const wait = new Promise<void>((resolve) => {
      endWait.current = resolve;
    });
    const setStep = key === "remove" ? setRemoveStep : setUploadStep;
    api.setCloudActionsLocked(true);
    setBusy(key);
    let linked = false;
    try {
      await runBatch({
        files,
        request: (file) =>
          key === "remove"
            ? api.removeFileFromCloud(provider, file)
            : api.uploadFileToCloud(provider, file, key === "uploadCopy").then((answer: unknown) => {
                linked ||= key === "uploadCopy" && isLink(answer);
                return answer;
              }),
        onStep: setStep,
        cancelled: wait,
        isCancelled: () => cancelled.current,
      });
      // The link is on the clipboard: say so, then close as a finished menu action does.
      if (linked && !cancelled.current) {
        setCopied(true);
        closeTimer.current = window.setTimeout(() => api.closeCloudActions(), LINK_COPIED_MS);
      }
    } catch (err) {
      console.error("Cloud action failed:", err);
    } finally {
      cancelled.current = false;
      endWait.current = null;
      setStep(null);
      setHovered(null);
      setBusy(null);
      api.setCloudActionsLocked(false);
    }
  };

  const cancel = () => {
    cancelled.current = true;
    endWait.current?.();
  };

  const row = (key: ActionKey, label: string, icon: ReactNode) => {
    if (key === "uploadCopy" && copied) {
      return (
        <ListButton role="menuitem" progress className="cloud-actions__copied" startContent={<CheckIcon />} aria-live="polite">
          Link copied
        </ListButton>
      );
    }
    const mine = busy === key;
    const step = key === "remove" ? removeStep : uploadStep;
    const cancelling = mine && hovered === key;
    return (
      <ListButton
        role="menuitem"
        disabled={(busy !== null && !mine) || copied}
        remove={key === "remove" && !cancelling}
        cancel={cancelling}
        startContent={cancelling ? <CloseIcon /> : mine ? <span className="cloud-actions__spinner" /> : icon}
        onPointerEnter={() => {
          if (mine) setHovered(key);
        }}
        onPointerLeave={() => setHovered(null)}
        onClick={() => (mine ? cancel() : busy === null && void run(key))}
      >
        {cancelling ? "Cancel" : mine ? busyLabel(key, step) : label}
      </ListButton>
    );
  };

  const width = barWidth(uploadStep ?? removeStep);
  return (
    <main className="context-menu__container cloud-actions" aria-busy={busy !== null}>
      <div className="context-menu__label">{providerLabel(provider)}</div>
      <div className="context-menu__actions" role="menu" aria-label="Upload">
        {row("upload", "Upload", <UploadIcon />)}
        {row("uploadCopy", "Upload & Copy link", <CopyIcon />)}
      </div>
      <div className="context-menu__separator cloud-actions__separator" role="separator">
        {width !== null && (
          <div className="cloud-actions__bar" role="progressbar" aria-valuenow={width}>
            <div className="cloud-actions__bar-fill" style={{ width: `${width}%` }} />
          </div>
        )}
      </div>
      <div className="context-menu__actions" role="menu" aria-label="Remove">
        {row("remove", "Remove", <CloudOffIcon />)}
      </div>
    </main>
  );
}
