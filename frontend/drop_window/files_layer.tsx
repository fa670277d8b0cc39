// The active folder's files: the stack with the footer when collapsed, the grid when expanded,
// and what their tiles ask of the native side.
import { useApi } from "../shared/client/api_context";
import { canShowCreatePdf, canShowPdfTools, canShowZip } from "../shared/ui/file_kinds";
import { type ChromeProps, Footer } from "./chrome";
import { sendDragOut } from "./drag_out";
import { ExpandedGrid } from "./grid/expanded_grid";
import type { PageRecord } from "./records";
import { renamedName } from "./rename_name";
import { CollapsedStack } from "./tiles/collapsed_stack";

export interface FilesLayerProps {
  chrome: ChromeProps;
  // An outside drag hovers: the layer stays mounted under the drop targets.
  hidden: boolean;
  images: readonly PageRecord[];
  isExpanded: boolean;
  isDraggingOut: boolean;
  stackEntering: boolean;
  onStackEntered(): void;
  selectionResetKey: number;
  renamingFilePath: string | null;
  onRenameDone(): void;
  menuPath: string | null;
  onMenuOpen(path: string): void;
  onDragOutStart(records: readonly PageRecord[]): void;
}

export function folderSummary(records: readonly PageRecord[]) {
  const names = records.map((r) => r.name);
  return {
    count: records.length,
    totalSize: records.reduce((sum, r) => sum + (r.size || 0), 0),
    hasZip: canShowZip(names),
    hasCreatePdf: canShowCreatePdf(names),
    hasPdfTools: canShowPdfTools(names),
  };
}

export function FilesLayer(props: FilesLayerProps) {
  const api = useApi();
  const { images } = props;

  const dragOut = (records: readonly PageRecord[], selection: boolean) => {
    props.onDragOutStart(records);
    sendDragOut(api, records, selection).catch((err: unknown) => console.error("starting the drag failed", err));
  };

  const rename = async (file: PageRecord, typed: string | null): Promise<boolean> => {
    props.onRenameDone();
    if (typed === null) return true;
    const name = renamedName(file.name, typed);
    if (name === file.name) return true;
    try {
      return Boolean(await api.renameFile(file, name));
    } catch (err) {
      console.error("renaming the file failed", err);
      return true;
    }
  };

  return (
    <div className="files-layer" hidden={props.hidden} data-expanded={String(props.isExpanded)}>
      {props.isExpanded ? (
        <ExpandedGrid
          files={images}
          isDraggingOut={props.isDraggingOut}
          selectionResetKey={props.selectionResetKey}
          renamingFilePath={props.renamingFilePath}
          menuPath={props.menuPath}
          onRenameComplete={rename}
          onMenuOpen={props.onMenuOpen}
          onDragOut={dragOut}
          onOpen={(file) => api.openFile(file)}
        />
      ) : (
        <>
          <CollapsedStack
            files={images}
            isDraggingAll={props.isDraggingOut}
            entering={props.stackEntering}
            onEntered={props.onStackEntered}
            menuPath={props.menuPath}
            onDrag={() => dragOut(images, false)}
            onContextMenu={(file, screen) => {
              props.onMenuOpen(file.path);
              api.openFileActions(file, screen, true, folderSummary(images));
            }}
            onOpen={(file) => api.openFile(file)}
          />
          <Footer {...props.chrome} />
        </>
      )}
    </div>
  );
}
