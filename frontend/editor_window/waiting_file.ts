// The kind of the window's first file when its message came before the page client: the native
// side hands a window it has just made its file as the document starts, and the message waits for
// the client's dispatcher.
import { EDITOR_DATA_CHANNEL } from "../shared/client/channels";
import type { EventMessage } from "../shared/client/transport";
import type { EditorKind, EditorPayload } from "./contract";

export function waitingFileKind(waiting: readonly EventMessage[] | undefined): EditorKind | null {
  const message = waiting?.find((m) => m.c === EDITOR_DATA_CHANNEL);
  return (message?.a?.[0] as EditorPayload | undefined)?.kind ?? null;
}
