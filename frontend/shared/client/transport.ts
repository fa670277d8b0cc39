// The page's side of the request transport: awaited requests and fire-and-forget messages through
// the shell's call-by-name function, synchronous requests over HTTP, and event dispatch.
import { decode, encode } from "./codec";

// The name the desktop shell binds the bridge under.
export const BRIDGE_NAME: string = __TOVIK_BRIDGE_NAME__;

export const SYNC_ENDPOINT = "/__tovik/ipc-sync";

// How long after start an event that finds no listener is kept for the first one.
export const EARLY_MESSAGE_HOLD_MS = 10000;

export interface EventMessage {
  c: string;
  a?: unknown[];
}

// Called with a placeholder object first, then the event's decoded arguments.
export type Listener = (event: object, ...args: unknown[]) => void;

export interface Transport {
  invoke(channel: string, ...args: unknown[]): Promise<unknown>;
  send(channel: string, ...args: unknown[]): void;
  sendSync(channel: string, ...args: unknown[]): unknown;
  on(channel: string, listener: Listener): void;
  removeListener(channel: string, listener: Listener): void;
  dispatch(message: EventMessage): void;
}

export interface TransportOptions {
  win?: Window;
  bridgeName?: string;
  // The page's clock in milliseconds.
  now?: () => number;
}

interface SyncAnswer {
  result?: unknown;
  error?: string;
}

export function createShellTransport(options: TransportOptions = {}): Transport {
  const win = options.win ?? window;
  const bridgeName = options.bridgeName ?? BRIDGE_NAME;
  const now = options.now ?? (() => win.performance.now());
  const holdUntil = now() + EARLY_MESSAGE_HOLD_MS;
  const listeners = new Map<string, Set<Listener>>();
  const held = new Map<string, EventMessage[]>();

  const shellCall = (): TovikShell["call"] => {
    const shell = win.__tovikShell;
    if (!shell || typeof shell.call !== "function") {
      throw new Error("the desktop shell's run-time is not loaded");
    }
    return shell.call.bind(shell);
  };

  const deliver = (channel: string, listener: Listener, args: unknown[]) => {
    try {
      listener({}, ...args);
    } catch (err) {
      console.error(`listener for ${channel} threw`, err);
    }
  };

  const decodedArgs = (message: EventMessage): unknown[] =>
    Array.isArray(message.a) ? message.a.map(decode) : [];

  return {
    async invoke(channel, ...args) {
      const call = shellCall();
      const answer = (await call(`${bridgeName}.Invoke`, channel, args.map(encode))) as
        { v?: unknown } | null | undefined;
      return decode(answer?.v ?? null);
    },

    send(channel, ...args) {
      const call = shellCall();
      const failed = (err: unknown) => console.error(`send ${channel} failed`, err);
      try {
        call(`${bridgeName}.Send`, channel, args.map(encode)).catch(failed);
      } catch (err) {
        failed(err);
      }
    },

    sendSync(channel, ...args) {
      const request = new XMLHttpRequest();
      request.open("POST", SYNC_ENDPOINT, false);
      request.setRequestHeader("Content-Type", "application/json");
      request.send(JSON.stringify({ channel, args: args.map(encode) }));
      if (request.status !== 200) throw new Error(`sendSync ${channel}: HTTP ${request.status}`);
      const answer = JSON.parse(request.responseText) as SyncAnswer | null;
      if (answer?.error) throw new Error(answer.error);
      return decode(answer?.result ?? null);
    },

    on(channel, listener) {
      let set = listeners.get(channel);
      if (!set) {
        set = new Set();
        listeners.set(channel, set);
      }
      set.add(listener);
      const kept = held.get(channel);
      if (!kept) return;
      held.delete(channel);
      if (now() >= holdUntil) return;
      for (const message of kept) deliver(channel, listener, decodedArgs(message));
    },

    removeListener(channel, listener) {
      listeners.get(channel)?.delete(listener);
    },

    dispatch(message) {
      const args = decodedArgs(message);
      const set = listeners.get(message.c);
      if (set && set.size > 0) {
        for (const listener of [...set]) deliver(message.c, listener, args);
        return;
      }
      if (now() >= holdUntil) return;
      const kept = held.get(message.c);
      if (kept) kept.push(message);
      else held.set(message.c, [message]);
    },
  };
}

// Hands events to the transport from now on, and those that arrived before it, in order.
export function installDispatcher(transport: Transport, win: Window = window): void {
  win.__tovikIPCDispatch = (message) => transport.dispatch(message);
  const pending = win.__tovikIPCPending ?? [];
  win.__tovikIPCPending = [];
  for (const message of pending) transport.dispatch(message);
}
