// The update row of the sidebar: its label by status and how long a status stays.
import { UPDATE_CHECK_TIMEOUT_MS } from "../shared/client/constants";

export type UpdateStatus = "checking" | "update-available" | "update-downloaded" | "up-to-date" | "error";

const statuses = new Set<string>(["checking", "update-available", "update-downloaded", "up-to-date", "error"]);

export const isUpdateStatus = (value: unknown): value is UpdateStatus =>
  typeof value === "string" && statuses.has(value);

export function updateLabel(status: UpdateStatus | null, percent: number | null): string {
  switch (status) {
    case null:
      return "Check for updates";
    case "checking":
      return "Checking...";
    case "update-available":
      return percent == null ? "Updating..." : `${Math.round(percent)}% Updating...`;
    case "update-downloaded":
      return "Restarting...";
    case "up-to-date":
      return "Up to date";
    case "error":
      return "Check failed";
  }
}

// How long a status is shown before the row goes back to "Check for updates"; null: until the
// next status.
export function statusLifetimeMs(status: UpdateStatus | null): number | null {
  if (status === "checking") return UPDATE_CHECK_TIMEOUT_MS + 5000;
  if (status === "up-to-date" || status === "error") return 5000;
  return null;
}

export const showsProgressLine = (status: UpdateStatus | null) =>
  status === "update-available" || status === "update-downloaded";
