// Starting a drag-out of shelf files: the paths the native side drags and the picture under the
// pointer.
import type { ElectronAPI } from "../shared/client/facade";
import { fromStorageUrl } from "../shared/client/storage_url";
import { renderDragImage } from "./drag_image";
import { previewAddress } from "./preview";
import type { PageRecord } from "./records";

export function rootPaths(records: readonly PageRecord[]): string[] {
  return records.map((r) => fromStorageUrl(r.path)).filter((p) => p !== "");
}

// A tile's drag sends one path alone with "drag-out-image"; a selection always goes as a list.
export async function sendDragOut(
  api: Pick<ElectronAPI, "dragOutImage" | "dragOutImages">,
  records: readonly PageRecord[],
  selection: boolean,
): Promise<void> {
  const paths = rootPaths(records);
  if (paths.length === 0) return;
  const addresses = records.slice(0, 4).map(previewAddress);
  const image = await renderDragImage(addresses, records.length, selection);
  if (selection || paths.length > 1) api.dragOutImages(paths, image.png);
  else api.dragOutImage(paths[0], image.png);
}
