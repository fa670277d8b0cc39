// Fakes of the native side for the page client's tests.
import { vi } from "vitest";
import type { Transport } from "./transport";

export interface ShellCall {
  fullName: string;
  channel: string;
  args: unknown[];
}

// A stand-in for the shell's run-time: records calls and answers them with `answer`.
export function fakeShell(answer: (call: ShellCall) => unknown = () => ({ v: null })) {
  const calls: ShellCall[] = [];
  const drops: { notice: string; dropId: string | null }[] = [];
  const shell: TovikShell = {
    call: vi.fn(async (fullName: string, channel: unknown, args: unknown) => {
      const call = { fullName, channel: channel as string, args: args as unknown[] };
      calls.push(call);
      return answer(call);
    }),
    postDrop: (notice) => {
      drops.push({ notice, dropId: document.documentElement.getAttribute("data-tovik-drop-id") });
    },
  };
  window.__tovikShell = shell;
  return { shell, calls, drops };
}

export interface SyncRequest {
  method: string;
  url: string;
  async: boolean;
  headers: Record<string, string>;
  body: string;
}

// Replaces XMLHttpRequest with one that answers from `respond`.
export function fakeSyncEndpoint(
  respond: (body: { channel: string; args: unknown[] }) => { status: number; body: string },
) {
  const requests: SyncRequest[] = [];
  class FakeXMLHttpRequest {
    status = 0;
    responseText = "";
    private request: SyncRequest = { method: "", url: "", async: true, headers: {}, body: "" };
    open(method: string, url: string, async = true) {
      this.request = { method, url, async, headers: {}, body: "" };
    }
    setRequestHeader(name: string, value: string) {
      this.request.headers[name] = value;
    }
    send(body: string) {
      this.request.body = body;
      requests.push(this.request);
      const answer = respond(JSON.parse(body));
      this.status = answer.status;
      this.responseText = answer.body;
    }
  }
  vi.stubGlobal("XMLHttpRequest", FakeXMLHttpRequest);
  return requests;
}

// A transport that records what it is asked and answers invokes through `answer`.
export function recordingTransport(answer: (channel: string, args: unknown[]) => unknown = () => null) {
  const calls: { kind: string; channel: string; args: unknown[] }[] = [];
  const listeners = new Map<string, Set<(event: object, ...args: unknown[]) => void>>();
  const transport: Transport = {
    invoke: async (channel, ...args) => {
      calls.push({ kind: "invoke", channel, args });
      return answer(channel, args);
    },
    send: (channel, ...args) => {
      calls.push({ kind: "send", channel, args });
    },
    sendSync: (channel, ...args) => {
      calls.push({ kind: "sync", channel, args });
      return answer(channel, args);
    },
    on: (channel, listener) => {
      if (!listeners.has(channel)) listeners.set(channel, new Set());
      listeners.get(channel)!.add(listener);
    },
    removeListener: (channel, listener) => {
      listeners.get(channel)?.delete(listener);
    },
    dispatch: ({ c, a }) => {
      for (const listener of listeners.get(c) ?? []) listener({}, ...(a ?? []));
    },
  };
  return { transport, calls, listeners };
}
