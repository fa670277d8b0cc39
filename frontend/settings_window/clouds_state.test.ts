import { describe, expect, it } from "vitest";
import {
  cancelConnect,
  endConnect,
  endSync,
  initialClouds,
  startConnect,
  startSync,
  withProgress,
  withStatuses,
} from "./clouds_state";

describe("clouds tab state", () => {
  it("shows each progress stage as its text, and errors under the row", () => {
    let view = initialClouds();
    const texts = (stage: string, extra = {}) => {
      view = withProgress(view, { provider: "dropbox", stage, ...extra } as never);
      return [view.progress.dropbox, view.errors.dropbox];
    };
    expect(texts("url_ready")).toEqual(["Opening browser...", undefined]);
    expect(texts("waiting")).toEqual(["Waiting for authorization...", undefined]);
    expect(texts("syncing", { current: 3, total: 10 })).toEqual(["Syncing 3/10...", undefined]);
    expect(texts("success")).toEqual([undefined, undefined]);
    expect(texts("error")).toEqual([undefined, "Sync failed"]);
    expect(texts("error", { error: "2/5 file(s) failed to sync" })).toEqual([undefined, "2/5 file(s) failed to sync"]);
    view = startSync(view, "dropbox");
    expect(view.errors.dropbox).toBeUndefined();
    expect(view.syncing.has("dropbox")).toBe(true);
  });

  it("takes statuses by provider and ignores unknown ones", () => {
    const view = withStatuses(initialClouds(), [
      { provider: "onedrive", state: "connected" },
      { provider: "box", state: "connected" },
      { provider: "dropbox", state: "unavailable" },
    ]);
    expect(Object.values(view.statuses).map((s) => s.state)).toEqual(["disconnected", "connected", "unavailable"]);
    expect(withStatuses(view, null)).toBe(view);
  });

  it("a new sign-in clears the error an earlier one left, through a disconnect too", () => {
    let view = startConnect(initialClouds(), "drive", 1);
    view = withProgress(view, { provider: "drive", stage: "error", error: "access_denied" });
    view = endConnect(view, "drive", 1, { provider: "drive", state: "error", error: "access_denied" });
    view = withProgress(view, { provider: "onedrive", stage: "error", error: "Sync failed" });
    view = withStatuses(view, [{ provider: "drive", state: "disconnected" }]);
    expect(view.errors.drive).toBe("access_denied");
    view = startConnect(view, "drive", 2);
    expect(view.errors).toEqual({ onedrive: "Sync failed" });
    expect(view.statuses.drive).toEqual({ provider: "drive", state: "connecting" });
  });

  it("a cancelled sign-in stays cancelled when its connect answers late", () => {
    let view = startConnect(initialClouds(), "drive", 1);
    expect(view.statuses.drive.state).toBe("connecting");
    view = withProgress(view, { provider: "drive", stage: "waiting" });
    view = cancelConnect(view, "drive");
    expect([view.connecting, view.statuses.drive.state, view.progress.drive]).toEqual([null, "disconnected", undefined]);
    view = startConnect(view, "dropbox", 2);
    view = endConnect(view, "drive", 1, { provider: "drive", state: "error", error: "cancelled" });
    expect([view.connecting, view.statuses.drive.state]).toEqual(["dropbox", "disconnected"]);
    view = endConnect(view, "dropbox", 2, { provider: "dropbox", state: "connected" });
    expect([view.connecting, view.statuses.dropbox.state]).toEqual([null, "connected"]);
  });

  it("an older sign-in of the same provider answering late leaves the newer one connecting", () => {
    let view = startConnect(initialClouds(), "drive", 1);
    view = cancelConnect(view, "drive");
    view = startConnect(view, "drive", 2);
    view = endConnect(view, "drive", 1, { provider: "drive", state: "error", error: "cancelled" });
    expect([view.connecting, view.statuses.drive.state]).toEqual(["drive", "connecting"]);
    view = endConnect(view, "drive", 2, { provider: "drive", state: "connected" });
    expect([view.connecting, view.statuses.drive.state]).toEqual([null, "connected"]);
  });

  it("stopping a sync drops its progress text; an ended sync keeps the last report", () => {
    let view = startSync(startSync(initialClouds(), "drive"), "onedrive");
    view = withProgress(view, { provider: "drive", stage: "syncing", current: 1, total: 2 });
    view = withProgress(view, { provider: "onedrive", stage: "syncing", current: 1, total: 2 });
    view = endSync(view, "drive", true);
    view = endSync(view, "onedrive", false);
    expect([...view.syncing]).toEqual([]);
    expect(view.progress).toEqual({ onedrive: "Syncing 1/2..." });
  });
});
