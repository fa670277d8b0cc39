// Pages in WebKitGTK, the engine the program shows its pages in: webkit_page_runner (named by
// TOVIK_WEBKIT_RUNNER) opens one page on the X display with a script at document start; the
// script posts its results as JSON texts and "done" ends the run.
import { spawn } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const RUNNER_TIMEOUT_S = 120;

// In the page, before its scripts: the bridge to the fake native side as a POST to the page
// server. The page tests in Chromium expose the same two functions through the browser protocol.
export const installFetchBridge = () => {
  const w = window as unknown as {
    __fakeNativeCall(fullName: string, args: unknown[]): Promise<string>;
    __fakeNativeDrop(): void;
  };
  w.__fakeNativeCall = (fullName, args) =>
    fetch("/__tovik/call", { method: "POST", body: JSON.stringify({ fullName, args }) }).then((r) =>
      r.ok ? r.text() : Promise.reject(new Error(`/__tovik/call: ${r.status}`)),
    );
  w.__fakeNativeDrop = () => undefined;
};

// The start of a document-start script: `post(message)` sends a message back, and page errors
// come back as messages {error}.
export const scriptPrelude = `
  const post = (message) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify(message));
  const done = () => window.webkit.messageHandlers.bench.postMessage("done");
  addEventListener("error", (e) => post({ error: String(e.message) }));
  addEventListener("unhandledrejection", (e) => post({ error: String(e.reason && e.reason.stack || e.reason) }));
`;

export interface RunnerMessage {
  error?: string;
  [key: string]: unknown;
}

// The runner, or why it can't run here.
export function webkitRunner(): string {
  const runner = process.env.TOVIK_WEBKIT_RUNNER;
  if (!runner) throw new Error("TOVIK_WEBKIT_RUNNER (the built webkit_page_runner) is not set");
  if (!process.env.DISPLAY) throw new Error("no X display (DISPLAY)");
  return runner;
}

export interface RunnerOptions {
  // The window's size; 608x480 unless given.
  size?: { width: number; height: number };
  timeoutSeconds?: number;
  // Paint without the GPU, as the program's drop window, popups and toast do.
  software?: boolean;
}

// Opens `url` with `script` and gives what the page posted; a failed run, or a page error, throws
// with what was said.
export async function runInWebKit(
  runner: string,
  url: string,
  script: string,
  { size, timeoutSeconds = RUNNER_TIMEOUT_S, software = false }: RunnerOptions = {},
): Promise<RunnerMessage[]> {
  const dir = await mkdtemp(path.join(tmpdir(), "tovik-webkit-"));
  try {
    const scriptFile = path.join(dir, "page.js");
    await writeFile(scriptFile, script);
    const args = [...(software ? ["--software"] : []), url, scriptFile, String(timeoutSeconds), ...(size ? [`${size.width}x${size.height}`] : [])];
    const child = spawn(runner, args, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.setEncoding("utf8").on("data", (d: string) => (out += d));
    child.stderr.setEncoding("utf8").on("data", (d: string) => (err += d));
    const status = await new Promise<number | null>((resolve, reject) => {
      child.on("error", reject);
      child.on("close", resolve);
    });
    const messages = out
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line) as RunnerMessage);
    const errors = messages.flatMap((message) => (message.error ? [message.error] : []));
    if (status !== 0 || errors.length > 0) {
      throw new Error(`${url} in WebKitGTK (status ${status}): ${[...errors, err.trim()].filter(Boolean).join("; ")}`);
    }
    return messages;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
