// The texts the title bar and the open-request question show.
import type { SaveMode, SaveResult } from "./contract";

export interface Status {
  kind: "error" | "info";
  text: string;
}

// What a finished save shows; nothing for a save that was declined or could not start.
export function saveStatus(mode: SaveMode, result: SaveResult | undefined): Status | null {
  if (!result || result.canceled) return null;
  if (result.error) return { kind: "error", text: result.error };
  if (result.file) return { kind: "info", text: mode === "copy" ? `Saved as ${result.file.name}` : "Saved" };
  return null;
}

export function failedSaveStatus(err: unknown): Status {
  const message = err instanceof Error ? err.message : "";
  return { kind: "error", text: message || "Couldn't save the file" };
}

export function discardQuestion(next: string, current: string): string {
  return `Opening “${next}” will discard your edits to “${current}”.`;
}
