// The native side as the built pages see it, for tests in a real browser: a loopback server with
// the pages, the shell's run-time script and the synchronous endpoint, and the bound bridge.
import { readFile, stat } from "node:fs/promises";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { serveStored } from "./stored_files.ts";

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".json": "application/json",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// Stands in for the shell's run-time: calls go to the test through two functions, which the page
// tests expose and the page benchmarks make into posts to "/__tovik/call". As the shell's answers,
// the test's arrive as JSON text that the page parses; a large one the page fetches from the
// server by the id it gets instead.
const runtime = `(() => {
  if (window.__tovikShell) return;
  window.__tovikShell = {
    call: (fullName, ...args) =>
      window.__fakeNativeCall(fullName, args)
        .then((reply) => (reply.startsWith("@") ? fetch("/__tovik/answer/" + reply.slice(1)).then((r) => r.text()) : reply))
        .then((text) => {
        const answer = JSON.parse(text);
        if ("error" in answer) throw new Error(answer.error);
        return answer.value;
      }),
    postDrop: (notice) =>
      window.__fakeNativeDrop(notice, document.documentElement.getAttribute("data-tovik-drop-id")),
  };
})();
`;

const INLINE_ANSWER = 64 * 1024;

export type Handler = (...args: unknown[]) => unknown;

export interface BridgeCall {
  operation: "Invoke" | "Send";
  channel: string;
  args: unknown[];
}

export interface SyncRequest {
  contentType: string | undefined;
  body: unknown;
}

export class FakeNative {
  handlers = new Map<string, Handler>();
  calls: BridgeCall[] = [];
  drops: { notice: string; dropId: string | null }[] = [];
  syncRequests: SyncRequest[] = [];
  // Answers of the synchronous endpoint by channel; a number is an HTTP status to fail with.
  syncAnswers = new Map<string, { result?: unknown; error?: string } | number>();
  // Files the server answers beside the built pages (stored-file previews), by URL path.
  served = new Map<string, { type: string; body: Buffer }>();
  // A storage root on disk whose files the storage addresses serve, for those not in `served`.
  storageRoot: string | undefined;
  // Answer texts waiting for the page to fetch them, by id, and the longest answer sent inline.
  answers = new Map<string, string>();
  inlineAnswer = INLINE_ANSWER;
  private nextAnswer = 0;

  constructor(readonly bridgeName: string) {}

  reset(): void {
    this.handlers.clear();
    this.calls = [];
    this.drops = [];
    this.syncRequests = [];
    this.syncAnswers.clear();
    this.served.clear();
    this.storageRoot = undefined;
    this.answers.clear();
    this.inlineAnswer = INLINE_ANSWER;
  }

  // What the bridge's bound operations do: dispatch to a handler, {"v": result} for Invoke.
  async call(fullName: string, [channel, args]: unknown[]): Promise<{ value: unknown } | { error: string }> {
    const operation =
      fullName === `${this.bridgeName}.Invoke`
        ? "Invoke"
        : fullName === `${this.bridgeName}.Send`
          ? "Send"
          : null;
    if (!operation) return { error: `no bound operation ${fullName}` };
    this.calls.push({ operation, channel: channel as string, args: args as unknown[] });
    const handler = this.handlers.get(channel as string);
    // The shell's synchronous channels are channels of its one router: a request on one gets the
    // synchronous answer.
    const synchronous = handler ? undefined : this.syncAnswers.get(channel as string);
    if (typeof synchronous === "object") {
      return synchronous.error ? { error: synchronous.error } : { value: { v: synchronous.result ?? null } };
    }
    if (!handler) return { error: `ipc: unknown channel: "${String(channel)}"` };
    try {
      const result = await handler(...(args as unknown[]));
      return { value: operation === "Invoke" ? { v: result ?? null } : null };
    } catch (err) {
      return { error: (err as Error).message };
    }
  }

  // The answer of `call` as the JSON text the page's run-time receives. The browser's protocol
  // takes a second and more to hand over the megabytes of a long list, which the shell's message
  // reply and the server hand over in milliseconds: an answer longer than `inlineAnswer`
  // characters is kept for the page to fetch, and "@" and its id cross instead.
  async callText(fullName: string, args: unknown[]): Promise<string> {
    const text = JSON.stringify(await this.call(fullName, args));
    if (text.length <= this.inlineAnswer) return text;
    const id = String(++this.nextAnswer);
    this.answers.set(id, text);
    return `@${id}`;
  }

  drop(notice: string, dropId: string | null): void {
    this.drops.push({ notice, dropId });
  }
}

async function readBody(request: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString("utf8");
}

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

// Serves `root` and the native side's addresses on 127.0.0.1 only.
export async function startPageServer(root: string, native: FakeNative): Promise<PageServer> {
  const answer = (response: ServerResponse, status: number, type: string, body: string | Buffer) => {
    response.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
    response.end(body);
  };

  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/__tovik/shell.js") return answer(response, 200, "text/javascript", runtime);
    if (url.pathname === "/__tovik/ipc-sync") {
      if (request.method !== "POST") return answer(response, 405, "text/plain", "method not allowed");
      const body = JSON.parse(await readBody(request)) as { channel: string; args: unknown[] };
      native.syncRequests.push({ contentType: request.headers["content-type"], body });
      const reply = native.syncAnswers.get(body.channel) ?? {
        result: null,
        error: `ipc: unknown channel: "${body.channel}"`,
      };
      if (typeof reply === "number") return answer(response, reply, "text/plain", "failed");
      return answer(
        response,
        200,
        "application/json",
        JSON.stringify({ result: reply.result ?? null, ...(reply.error ? { error: reply.error } : {}) }),
      );
    }
    // The page benchmarks' bridge, the same in every browser: the page posts {fullName, args} and
    // gets the text `callText` gives.
    if (url.pathname === "/__tovik/call") {
      if (request.method !== "POST") return answer(response, 405, "text/plain", "method not allowed");
      const body = JSON.parse(await readBody(request)) as { fullName: string; args: unknown[] };
      return answer(response, 200, "application/json", await native.callText(body.fullName, body.args));
    }
    if (url.pathname.startsWith("/__tovik/answer/")) {
      const id = url.pathname.slice("/__tovik/answer/".length);
      const text = native.answers.get(id);
      if (text === undefined) return answer(response, 404, "text/plain", "no such answer");
      native.answers.delete(id);
      return answer(response, 200, "application/json", text);
    }
    const extra = native.served.get(url.pathname);
    if (extra) return answer(response, 200, extra.type, extra.body);
    if (native.storageRoot && (await serveStored(native.storageRoot, url.pathname, request, response))) return;
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(root + path.sep)) return answer(response, 404, "text/plain", "not found");
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      return answer(
        response,
        200,
        types[path.extname(file)] ?? "application/octet-stream",
        await readFile(file),
      );
    } catch {
      return answer(response, 404, "text/plain", "not found");
    }
  });

  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((err) => (err ? reject(err) : resolve()));
      }),
  };
}
