// What the popup and settings pages read from the native side, answered by a fake that keeps
// the values it is given, for the page tests.
import type { FakeNative } from "./fake_native.ts";

// The channels every page asks when it starts.
export function answerPageStart(native: FakeNative, accent = "default"): void {
  native.handlers.set("get-accent-color", () => accent);
  native.handlers.set("get-font-size", () => "16px");
  native.handlers.set("get-system-accent-color", () => "#009dff");
}

// The arguments of every call the page made on `channel`, in order.
export const argsOf = (native: FakeNative, channel: string) =>
  native.calls.filter((c) => c.channel === channel).map((c) => c.args);

export const channels = (native: FakeNative) => native.calls.map((c) => c.channel);

// Messages the page sends without waiting; answering them keeps the console quiet.
export function acceptSends(native: FakeNative, ...names: string[]): void {
  for (const name of names) native.handlers.set(name, () => null);
}

export interface StoredSettings {
  [key: string]: unknown;
}

// A settings store behind the "get-"/"set-" channels of the settings page.
export function fakeSettings(native: FakeNative, initial: StoredSettings = {}): StoredSettings {
  const values: StoredSettings = {
    "launch-on-startup": false,
    "save-files-after-extraction": true,
    "storage-path": "/home/ada/.local/share/Tovik",
    "accent-color": "default",
    theme: "light",
    "modifier-key": "ctrl+shift+space",
    "modifier-key-enabled": true,
    "shake-sensitivity": "normal",
    "app-behavior": "stays",
    "game-detector-enabled": false,
    "game-detector-blocklist": [],
    "quick-action-left": "folders",
    "quick-action-right": "clear-folder",
    ...initial,
  };
  for (const key of Object.keys(values)) {
    native.handlers.set(`get-${key}`, () => values[key]);
    native.handlers.set(`set-${key}`, (value) => {
      values[key] = value;
      return key === "storage-path" ? true : null;
    });
  }
  native.handlers.set("get-platform-capabilities", () => ({
    globalInput: true,
    fileProperties: true,
    customStorageLocation: true,
  }));
  native.handlers.set("get-distribution-channel", () => "direct");
  native.handlers.set("get-cloud-statuses", () => [
    { provider: "drive", state: "disconnected" },
    { provider: "onedrive", state: "disconnected" },
    { provider: "dropbox", state: "disconnected" },
  ]);
  native.handlers.set("get-font-size", () => "16px");
  native.handlers.set("get-system-accent-color", () => "#009dff");
  acceptSends(native, "close-settings", "open-url", "check-for-updates", "open-quick-actions", "cancel-cloud-connect", "cancel-sync");
  return values;
}
