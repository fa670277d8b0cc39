// The files the native side hands the editor window, each starting to open the moment it
// arrives: the window's first file comes before the page has rendered, and its fetch and decode
// need not wait for that. The page takes the files from here, those that came before it first.
import type { ElectronAPI } from "../shared/client/facade";
import type { EditorPayload } from "./contract";
import { type Opening, openFile } from "./editors";

export interface Arrival extends EditorPayload {
  opening: Opening;
}

export interface FileArrivals {
  // Hands `listener` the files that came before, then each as it comes, until the returned
  // function is called.
  listen(listener: (arrival: Arrival) => void): () => void;
}

// `open` starts a file's opening; the page's own unless a test gives one.
export function listenForFiles(api: Pick<ElectronAPI, "onEditorData">, open: (payload: EditorPayload) => Opening = (payload) => openFile(payload.kind, payload.file)): FileArrivals {
  const early: Arrival[] = [];
  let current: ((arrival: Arrival) => void) | null = null;
  api.onEditorData((payload: EditorPayload) => {
    const arrival = { ...payload, opening: open(payload) };
    if (current) current(arrival);
    else early.push(arrival);
  });
  return {
    listen(listener) {
      current = listener;
      for (const arrival of early.splice(0)) listener(arrival);
      return () => {
        if (current === listener) current = null;
      };
    },
  };
}
