// The PDF-tools sub-menu: merge, compress each, or merge and compress the PDFs of the file menu.
import { useEffect, useState } from "react";
import { ListButton } from "../shared/ui/list_button";
import { isPdfFilename } from "../shared/ui/file_kinds";
import { CompressIcon, MergeIcon } from "../shared/ui/icons";
import { MENU_ITEM, useMenuKeys } from "../shared/menus/menu_keys";
import type { MenuFile } from "../shared/menus/records";
import { useKeepOpenOnHover } from "../shared/menus/keep_open_on_hover";
import "../shared/menus/menu.css";
import "./pdf_tools.css";
import { useApi } from "../shared/client/api_context";

const presets = [
  { key: "extreme", label: "Extreme", hint: "Smallest size" },
  { key: "recommended", label: "Recommended", hint: "Good balance" },
  { key: "less", label: "Less", hint: "Higher quality" },
] as const;

export function PdfToolsApp() {
  const [files, setFiles] = useState<MenuFile[]>([]);
  const [busy, setBusy] = useState(false);
  const api = useApi();

  useEffect(() => {
    const remove = api.pdfToolsData((list: unknown) => {
      setFiles(Array.isArray(list) ? (list as MenuFile[]) : []);
      setBusy(false);
    });
    return remove;
  }, [api]);
  useKeepOpenOnHover("cancelClosePdfTools", "scheduleClosePdfTools");

  useMenuKeys({ back: () => api.scheduleClosePdfTools() });

  const pdfs = files.filter((f) => isPdfFilename(f.name.toLowerCase()));
  if (pdfs.length === 0) return null;
  const many = pdfs.length >= 2;

  // One request at a time; every button waits for it to end, however it ends.
  const run = (request: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    request()
      .catch((err: unknown) => console.error("PDF tool failed", err))
      .finally(() => setBusy(false));
  };

  const presetRows = (label: string, make: (preset: string) => Promise<unknown>) => (
    <div className="context-menu__actions" role="menu" aria-label={label}>
      {presets.map(({ key, label, hint }) => (
        <ListButton
          key={key}
          role="menuitem"
          title={hint}
          disabled={busy}
          startContent={<CompressIcon />}
          {...{ [MENU_ITEM]: "" }}
          onClick={() => run(() => make(key))}
        >
          {label}
        </ListButton>
      ))}
    </div>
  );

  return (
    <main className="context-menu__container pdf-tools" aria-busy={busy}>
      <h1 className="visually-hidden">PDF Tools</h1>
      {many && (
        <>
          <div className="context-menu__actions" role="menu" aria-label="Merge">
            <ListButton
              role="menuitem"
              disabled={busy}
              startContent={<MergeIcon />}
              {...{ [MENU_ITEM]: "" }}
              onClick={() => run(() => api.mergePdfs(pdfs))}
            >
              Merge PDFs
            </ListButton>
          </div>
          <div className="context-menu__separator" role="separator" />
        </>
      )}
      <div className="context-menu__label">{many ? "Compress each" : "Compress"}</div>
      {presetRows(many ? "Compress each" : "Compress", (preset) => api.compressEachPdf(pdfs, preset))}
      {many && (
        <>
          <div className="context-menu__separator" role="separator" />
          <div className="context-menu__label">Merge + compress</div>
          {presetRows("Merge + compress", (preset) => api.mergeAndCompressPdfs(pdfs, preset))}
        </>
      )}
    </main>
  );
}
