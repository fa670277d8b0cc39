// Storing what is dropped on a folder tile or target into that folder.
import type { DragEvent } from "react";
import type { ElectronAPI } from "../../shared/client/facade";
import { dragAddress } from "../drop_input";
import type { PageRecord } from "../records";
import { readDrop, storeFromDragEvent } from "../store_drop";

// Everything is read from the event before the first wait; a failure stores nothing.
export async function storeIntoFolder(api: ElectronAPI, event: DragEvent, folder: string): Promise<PageRecord[]> {
  const address = dragAddress(event.dataTransfer);
  const input = readDrop(event.nativeEvent);
  try {
    return await storeFromDragEvent(api, input, folder, address);
  } catch (err) {
    console.error("Failed to store dropped files:", err);
    return [];
  }
}
