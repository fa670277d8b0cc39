// What the file menus read of the records and statuses the native side sends them.

// A stored file as the drop page sends it to a menu; only the fields the menus use.
export interface MenuFile {
  name: string;
  folder: string;
  size: number;
  width?: number;
  height?: number;
  [key: string]: unknown;
}

// The drop page's summary of a whole folder.
export interface FolderSummary {
  count: number;
  totalSize: number;
  hasZip: boolean;
  hasCreatePdf: boolean;
  hasPdfTools: boolean;
}

export interface CloudStatus {
  provider: string;
  state: string;
}

export type CloudKey = "drive" | "onedrive" | "dropbox";

export const clouds: readonly { key: CloudKey; label: string }[] = [
  { key: "drive", label: "Google Drive" },
  { key: "onedrive", label: "OneDrive" },
  { key: "dropbox", label: "Dropbox" },
];

// The connected clouds, in the menu's fixed order.
export function connectedClouds(statuses: readonly CloudStatus[]): CloudKey[] {
  return clouds
    .filter(({ key }) => statuses.some((s) => s.provider === key && s.state === "connected"))
    .map(({ key }) => key);
}

export function cloudStatusesFrom(answer: unknown): CloudStatus[] {
  return Array.isArray(answer) ? (answer as CloudStatus[]) : [];
}
