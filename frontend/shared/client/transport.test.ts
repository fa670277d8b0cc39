import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { eventScriptOf } from "../../tests/event_script";
import { fakeShell, fakeSyncEndpoint } from "./test_support";
import { createShellTransport, EARLY_MESSAGE_HOLD_MS, installDispatcher, type Listener } from "./transport";

const bytes = (...values: number[]) => new Uint8Array(values);

afterEach(() => {
  delete window.__tovikShell;
  delete window.__tovikIPCPending;
  delete window.__tovikIPCDispatch;
});

describe("invoke and send", () => {
  it("calls the bound Invoke with the channel and the encoded arguments and decodes v", async () => {
    const { calls } = fakeShell(() => ({ v: { name: "a.png", data: { $bytes: "AQI=" } } }));
    const transport = createShellTransport({ bridgeName: "tovik.test.Bridge" });
    const result = await transport.invoke("save-image-to-storage", { buffer: bytes(1, 2) }, "Tovik");
    expect(calls).toEqual([
      {
        fullName: "tovik.test.Bridge.Invoke",
        channel: "save-image-to-storage",
        args: [{ buffer: { $bytes: "AQI=" } }, "Tovik"],
      },
    ]);
    expect(result).toEqual({ name: "a.png", data: bytes(1, 2) });
  });

  it("gives null for an answer without v", async () => {
    for (const answer of [{}, { v: null }, null, undefined]) {
      fakeShell(() => answer);
      await expect(createShellTransport().invoke("get-theme")).resolves.toBeNull();
    }
  });

  it("rejects with the native error", async () => {
    const failure = new Error('ipc: unknown channel: "nope"');
    fakeShell(() => Promise.reject(failure));
    await expect(createShellTransport().invoke("nope")).rejects.toBe(failure);
  });

  it("fails without the shell's run-time: invoke rejects, send throws at once", async () => {
    const transport = createShellTransport();
    await expect(transport.invoke("get-theme")).rejects.toThrow(/run-time is not loaded/);
    expect(() => transport.send("open-settings")).toThrow(/run-time is not loaded/);
  });

  it("sends through the bound Send and only logs a failure", async () => {
    const { calls } = fakeShell(() => Promise.reject(new Error("boom")));
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const transport = createShellTransport({ bridgeName: "b" });
    expect(transport.send("hide-drop-window-animated", 0)).toBeUndefined();
    expect(calls).toEqual([{ fullName: "b.Send", channel: "hide-drop-window-animated", args: [0] }]);
    await vi.waitFor(() =>
      expect(log).toHaveBeenCalledWith("send hide-drop-window-animated failed", new Error("boom")),
    );
  });
});

describe("sendSync", () => {
  it("posts the request synchronously and decodes the result", () => {
    const requests = fakeSyncEndpoint(() => ({ status: 200, body: '{"result": {"$bytes": "AQ=="}}' }));
    expect(createShellTransport().sendSync("get-active-folder", bytes(7))).toEqual(bytes(1));
    expect(requests).toEqual([
      {
        method: "POST",
        url: "/__tovik/ipc-sync",
        async: false,
        headers: { "Content-Type": "application/json" },
        body: '{"channel":"get-active-folder","args":[{"$bytes":"Bw=="}]}',
      },
    ]);
  });

  it("throws the HTTP status or the answer's error", () => {
    const cases = [
      { status: 400, body: "bad request", want: "sendSync get-theme: HTTP 400" },
      {
        status: 200,
        body: '{"result": null, "error": "ipc: unknown channel: \\"get-theme\\""}',
        want: 'ipc: unknown channel: "get-theme"',
      },
    ];
    for (const { status, body, want } of cases) {
      fakeSyncEndpoint(() => ({ status, body }));
      expect(() => createShellTransport().sendSync("get-theme")).toThrow(want);
    }
  });

  it("treats an empty error as success", () => {
    fakeSyncEndpoint(() => ({ status: 200, body: '{"result": "dark", "error": ""}' }));
    expect(createShellTransport().sendSync("get-theme")).toBe("dark");
  });
});

describe("events", () => {
  let clock = 0;
  const now = () => clock;
  beforeEach(() => {
    clock = 1000;
  });

  const recorder = () => {
    const got: unknown[][] = [];
    const listener: Listener = (event, ...args) => {
      expect(event).toEqual({});
      got.push(args);
    };
    return { got, listener };
  };

  it("hands an event to every listener with its decoded arguments", () => {
    const transport = createShellTransport({ now });
    const first = recorder();
    const second = recorder();
    transport.on("drag-end", first.listener);
    transport.on("drag-end", second.listener);
    transport.dispatch({ c: "drag-end", a: [true, { $bytes: "AQ==" }] });
    transport.dispatch({ c: "drag-end" });
    expect(first.got).toEqual([[true, bytes(1)], []]);
    expect(second.got).toEqual(first.got);
  });

  it("keeps early events for the first listener only, in order", () => {
    const transport = createShellTransport({ now });
    transport.dispatch({ c: "storage-changed", a: [1] });
    clock += EARLY_MESSAGE_HOLD_MS - 1;
    transport.dispatch({ c: "storage-changed", a: [2] });
    const first = recorder();
    const second = recorder();
    transport.on("storage-changed", first.listener);
    transport.on("storage-changed", second.listener);
    expect(first.got).toEqual([[1], [2]]);
    expect(second.got).toEqual([]);
  });

  it("drops events without listeners once the hold is over, and discards late-claimed ones", () => {
    const transport = createShellTransport({ now });
    transport.dispatch({ c: "kept-too-long", a: [1] });
    clock += EARLY_MESSAGE_HOLD_MS;
    transport.dispatch({ c: "too-late", a: [2] });
    const kept = recorder();
    const late = recorder();
    transport.on("kept-too-long", kept.listener);
    transport.on("too-late", late.listener);
    expect(kept.got).toEqual([]);
    expect(late.got).toEqual([]);
    transport.dispatch({ c: "too-late", a: [3] });
    expect(late.got).toEqual([[3]]);
  });

  it("holds events again after the last listener left, within the hold", () => {
    const transport = createShellTransport({ now });
    const first = recorder();
    transport.on("refresh-stored-files", first.listener);
    transport.removeListener("refresh-stored-files", first.listener);
    transport.dispatch({ c: "refresh-stored-files", a: ["held"] });
    const next = recorder();
    transport.on("refresh-stored-files", next.listener);
    expect(first.got).toEqual([]);
    expect(next.got).toEqual([["held"]]);
  });

  it("logs a listener that throws and still runs the others", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const transport = createShellTransport({ now });
    const failure = new Error("listener failed");
    const after = recorder();
    transport.on("mode-changed", () => {
      throw failure;
    });
    transport.on("mode-changed", after.listener);
    transport.dispatch({ c: "mode-changed", a: ["expanded"] });
    expect(after.got).toEqual([["expanded"]]);
    expect(log).toHaveBeenCalledWith("listener for mode-changed threw", failure);
  });

  it("runs the listeners present when the event came", () => {
    const transport = createShellTransport({ now });
    const added = recorder();
    let removed = recorder();
    transport.on("update-status", () => {
      transport.on("update-status", added.listener);
      transport.removeListener("update-status", removed.listener);
    });
    transport.on("update-status", removed.listener);
    transport.dispatch({ c: "update-status", a: ["checking"] });
    expect(added.got).toEqual([]);
    expect(removed.got).toEqual([["checking"]]);
    removed = recorder();
    transport.dispatch({ c: "update-status", a: ["up-to-date"] });
    expect(added.got).toEqual([["up-to-date"]]);
  });
});

describe("installDispatcher", () => {
  it("dispatches the events queued before it, then takes new ones", () => {
    const transport = createShellTransport();
    const got: unknown[] = [];
    transport.on("show-folders-state", (_e, value) => got.push(value));
    const run = (json: string) => new Function(eventScriptOf(json))();
    run('{"c":"show-folders-state","a":[true]}');
    run('{"c":"show-folders-state","a":[false]}');
    installDispatcher(transport, window);
    expect(window.__tovikIPCPending).toEqual([]);
    run('{"c":"show-folders-state","a":["later"]}');
    expect(got).toEqual([true, false, "later"]);
  });
});
