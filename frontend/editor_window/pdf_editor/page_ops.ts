// Page changes made by the native side: the operation records, the page shown afterwards, the
// undo snapshots and when the document counts as changed.
export type PageOp =
  | { type: "rotate"; pageIndex: number; degrees: number }
  | { type: "delete"; pageIndex: number }
  | { type: "move"; from: number; to: number };

export const PAGE_OP_UNDO_LIMIT = 10;

export interface Snapshot {
  bytes: Uint8Array;
  version: number;
}

// The page to show after `op`, counted from 1, on a document of `pageCount` pages.
export function pageAfterOp(op: PageOp, pageCount: number): number {
  const index = op.type === "move" ? op.to : op.pageIndex;
  return Math.min(Math.max(index + 1, 1), Math.max(pageCount, 1));
}

// The page count once `op` is done.
export function pageCountAfterOp(op: PageOp, pageCount: number): number {
  return op.type === "delete" ? pageCount - 1 : pageCount;
}

// The snapshots with one more, the oldest dropped past the limit.
export function pushSnapshot(snapshots: readonly Snapshot[], snapshot: Snapshot, limit = PAGE_OP_UNDO_LIMIT): Snapshot[] {
  return [...snapshots, snapshot].slice(-limit);
}

export function isDirty(annotationsModified: boolean, version: number, savedVersion: number): boolean {
  return annotationsModified || version !== savedVersion;
}
