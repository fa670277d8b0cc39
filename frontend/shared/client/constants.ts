// Constants and enumerations the pages share.

export const APP_NAME = "Tovik";
export const DEFAULT_FILE_FOLDER = "Tovik";
export const APP_VERSION = "2.0.1";

export const HEAVY_FILE_THRESHOLD_BYTES = 20971520;
export const HEAVY_FILE_COUNT_THRESHOLD = 20;

// Hover time before a sub-menu popup opens.
export const SUB_MENU_OPEN_TIMEOUT = 200;
export const UPDATE_CHECK_TIMEOUT_MS = 30000;
export const dropWindowTileReferenceWidth = 608;

export const HOLDER_COLORS = [
  "var(--border-100)",
  "var(--accent-blue)",
  "var(--accent-mint)",
  "var(--accent-red)",
  "var(--accent-yellow)",
  "var(--accent-pink)",
] as const;

const toastSize = (width: number, height: number) => ({ width, height });

export const toastWindowSizes = {
  collapsed: { progress: toastSize(168, 28), done: toastSize(73, 28), error: toastSize(70, 28) },
  // An error's card is larger, so that its sentence is read whole.
  expanded: { progress: toastSize(216, 112), done: toastSize(216, 112), error: toastSize(280, 152) },
} as const;

export const WEBSITE = "https://tovik.app/";
export const RATE_APP_URL = "https://tovik.app/rate";
export const EMAIL = "support@tovik.app";

// Whether storing these files shows its progress in the toast.
export function isHeavyBatch(count: number, bytes: number): boolean {
  return bytes > HEAVY_FILE_THRESHOLD_BYTES || count >= HEAVY_FILE_COUNT_THRESHOLD;
}

type ValueOf<T> = T[keyof T];

export const ThemeEnum = { System: "system", Dark: "dark", Light: "light" } as const;
export type Theme = ValueOf<typeof ThemeEnum>;

export const AccentColorEnum = {
  Default: "default",
  Green: "green",
  Red: "red",
  Yellow: "yellow",
  Pink: "pink",
  System: "system",
} as const;
export type AccentColor = ValueOf<typeof AccentColorEnum>;

export const ShakeSensitivityEnum = { Normal: "normal", High: "high", VeryHigh: "very-high" } as const;
export type ShakeSensitivity = ValueOf<typeof ShakeSensitivityEnum>;

export const AppBehaviorEnum = { Stays: "stays", Closes: "closes" } as const;
export type AppBehavior = ValueOf<typeof AppBehaviorEnum>;

export const QuickActionEnum = {
  Folders: "folders",
  AddFromClipboard: "add-from-clipboard",
  CopyTo: "copy-to",
  MoveTo: "move-to",
  ClearFolder: "clear-folder",
} as const;
export type QuickAction = ValueOf<typeof QuickActionEnum>;

export const WindowPositionEnum = {
  TopLeft: "top-left",
  TopCenter: "top-center",
  TopRight: "top-right",
  CenterLeft: "center-left",
  CenterCenter: "center-center",
  CenterRight: "center-right",
  BottomLeft: "bottom-left",
  BottomCenter: "bottom-center",
  BottomRight: "bottom-right",
} as const;
export type WindowPosition = ValueOf<typeof WindowPositionEnum>;

// The image extensions the shelf knows.
export const SupporedFileFormatsEnum = {
  Png: "png",
  Jpg: "jpg",
  Jpeg: "jpeg",
  Bmp: "bmp",
  Gif: "gif",
  Webp: "webp",
  Tiff: "tiff",
  Tif: "tif",
  Heif: "heif",
  Heic: "heic",
  Avif: "avif",
  Raw: "raw",
  Svg: "svg",
} as const;
export type SupporedFileFormat = ValueOf<typeof SupporedFileFormatsEnum>;
