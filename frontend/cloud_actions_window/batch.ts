// The cloud actions' rules: what a busy row says, how far the bar is, and the loop that works
// through the files one at a time.

export type ActionKey = "upload" | "uploadCopy" | "remove";

export interface Step {
  current: number;
  total: number;
}

// A request still running after this long is left to finish while the next file starts.
export const MOVE_ON_MS = 10_000;

// How long "Link copied" shows before the menu closes: long enough to read, short enough to
// feel like the end of the action.
export const LINK_COPIED_MS = 1_200;

// An upload's answer that put a share link on the clipboard; null when the provider gave none.
export const isLink = (answer: unknown): answer is string => typeof answer === "string" && answer !== "";

const providerNames: Record<string, string> = {
  drive: "Google Drive",
  onedrive: "OneDrive",
  dropbox: "Dropbox",
};

export function providerLabel(provider: string): string {
  return (providerNames[provider] ?? provider).toUpperCase();
}

export function busyLabel(key: ActionKey, step: Step | null): string {
  const verb = key === "remove" ? "Removing" : "Uploading";
  if (!step || step.total <= 1) return `${verb}...`;
  return `${verb} ${step.current}/${step.total}...`;
}

// The share of files already handled, in whole percent; none for a single file.
export function barWidth(step: Step | null): number | null {
  if (!step || step.total <= 1) return null;
  return Math.round(((step.current - 1) / step.total) * 100);
}

export interface Batch<T> {
  files: readonly T[];
  request: (file: T) => Promise<unknown>;
  onStep: (step: Step) => void;
  // Ends when the user cancels: the wait for the current file stops at once.
  cancelled: Promise<void>;
  isCancelled: () => boolean;
}

// Works through the files in order; a rejected request ends the batch at once.
export async function runBatch<T>({ files, request, onStep, cancelled, isCancelled }: Batch<T>) {
  for (let i = 0; i < files.length && !isCancelled(); i++) {
    onStep({ current: i + 1, total: files.length });
    const answer = request(files[i]!);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const movedOn = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, MOVE_ON_MS);
    });
    // A request left behind may still fail; that no longer concerns this batch.
    answer.catch(() => undefined);
    try {
      await Promise.race([answer, movedOn, cancelled]);
    } finally {
      clearTimeout(timer);
    }
  }
}
