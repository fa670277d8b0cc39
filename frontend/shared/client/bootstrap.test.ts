import { afterEach, describe, expect, it, vi } from "vitest";
import { bootstrap } from "./bootstrap";
import { fakeShell, fakeSyncEndpoint } from "./test_support";

afterEach(() => {
  delete window.__tovikShell;
  delete window.__tovikIPCPending;
  delete window.__tovikIPCDispatch;
  document.documentElement.removeAttribute("data-theme");
});

describe("bootstrap", () => {
  it("sets the page globals, drains queued events and applies the theme", async () => {
    const { calls } = fakeShell(() => ({ v: ["stored"] }));
    const syncs = fakeSyncEndpoint(({ channel }) => ({
      status: 200,
      body: JSON.stringify({ result: channel === "get-theme" ? "light" : null }),
    }));
    window.__tovikIPCPending = [
      { c: "tovik:theme-changed", a: ["dark"] },
      { c: "drag-end", a: [true, false] },
    ];

    bootstrap(window);

    expect(window.__tovikStorageUrlPrefix).toBe("/__tovik/storage/");
    expect(document.documentElement.hasAttribute("data-file-drop-target")).toBe(true);
    expect(syncs.map((r) => JSON.parse(r.body))).toEqual([{ channel: "get-theme", args: [] }]);
    // The queued theme event reaches the theme listener, which registers after the theme was read.
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    window.__tovikIPCDispatch!({ c: "tovik:theme-changed", a: ["system"] });
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);

    const ends: unknown[][] = [];
    window.electronAPI.onDragEnd((...args: unknown[]) => ends.push(args));
    expect(ends).toEqual([[true, false]]);

    await expect(window.electronAPI.getStoredFiles()).resolves.toEqual(["stored"]);
    expect(calls[0]?.channel).toBe("get-all-images-from-storag");
  });

  it("keeps the style sheet's theme when the theme can't be read", () => {
    fakeSyncEndpoint(() => ({ status: 500, body: "" }));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    bootstrap(window);
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect(log).toHaveBeenCalledWith(
      "reading the theme setting failed",
      new Error("sendSync get-theme: HTTP 500"),
    );
  });
});
