// One headless Chromium for a test file, with the built pages served against a fake native side.
// Each test gets a fresh page; a page error fails the test that caused it.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import AxeBuilder from "@axe-core/playwright";
import { type BrowserContext, chromium, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import { bridgeName, outDir } from "../../build-setup/config.ts";
import { eventScript } from "../event_script.ts";
import { FakeNative, type PageServer, startPageServer } from "./fake_native.ts";

// Where page tests leave pictures of each page state, for a person to look at.
export const screenshotDir = path.resolve(import.meta.dirname, "../../../build/screenshots");

// The browser runs in a session of its own; run-tests ends it through this file should this
// process die before closing it.
const pidFile = process.env.TOVIK_BROWSER_PIDFILE;

async function browserPids(): Promise<number[]> {
  const pids: number[] = [];
  for (const task of await readdir(`/proc/${process.pid}/task`)) {
    const children = await readFile(`/proc/${process.pid}/task/${task}/children`, "utf8").catch(() => "");
    for (const pid of children.split(" ").filter(Boolean).map(Number)) {
      const name = await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "");
      if (name.startsWith("chrom")) pids.push(pid);
    }
  }
  return pids;
}

export { eventScript };

export interface PageBrowser {
  readonly native: FakeNative;
  // The page of the running test.
  page(): Page;
  server(): PageServer;
  // Every URL the running test's page asked for.
  requested(): string[];
  // Loads a window's page ("drop", "settings", ...) and waits for the client.
  open(window?: string): Promise<void>;
  // Delivers a native event to the running test's page.
  emit(channel: string, ...args: unknown[]): Promise<void>;
  // Writes build/screenshots/<name>.png of the running test's page.
  screenshot(name: string): Promise<void>;
  // The accessibility violations axe-core finds in the running test's page.
  axeViolations(): Promise<{ id: string; nodes: number }[]>;
}

// Registers the hooks of one test file and returns what its tests use.
export function usePageBrowser(): PageBrowser {
  const native = new FakeNative(bridgeName);
  let server: PageServer;
  let context: BrowserContext;
  let profile: string;
  let page: Page;
  let requested: string[] = [];
  let pageErrors: Error[] = [];

  beforeAll(async () => {
    if (!existsSync(path.join(outDir, "drop_window", "index.html"))) {
      throw new Error(`no built pages in ${outDir}: run "npm run build" first`);
    }
    server = await startPageServer(outDir, native);
    profile = await mkdtemp(path.join(tmpdir(), "tovik-chromium-"));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    if (pidFile) await writeFile(pidFile, (await browserPids()).join("\n"));
    await context.exposeFunction("__fakeNativeCall", (fullName: string, args: unknown[]) =>
      native.callText(fullName, args),
    );
    await context.exposeFunction("__fakeNativeDrop", (notice: string, dropId: string | null) =>
      native.drop(notice, dropId),
    );
  }, 60_000);

  afterAll(async () => {
    await context?.close();
    if (pidFile) await writeFile(pidFile, "");
    await server?.close();
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  beforeEach(async () => {
    native.reset();
    native.syncAnswers.set("get-theme", { result: "light" });
    requested = [];
    pageErrors = [];
    page = await context.newPage();
    page.on("request", (request) => requested.push(request.url()));
    page.on("pageerror", (err) => pageErrors.push(err));
  });

  afterEach(async () => {
    await page.close();
    expect(pageErrors).toEqual([]);
  });

  return {
    native,
    page: () => page,
    server: () => server,
    requested: () => requested,
    open: async (name = "drop") => {
      await page.goto(`${server.url}/${name}_window/index.html`);
      await page.waitForFunction(() => window.electronAPI !== undefined);
    },
    emit: async (channel, ...args) => {
      await page.evaluate(eventScript(channel, ...args));
      // React renders an event's state on a message task of its own: one more message task
      // queued after it resolves once that render is on the page.
      await page.evaluate(
        () =>
          new Promise<void>((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve();
            channel.port2.postMessage(null);
          }),
      );
    },
    screenshot: async (name) => {
      await mkdir(screenshotDir, { recursive: true });
      await page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
    },
    axeViolations: async () => {
      const { violations } = await new AxeBuilder({ page }).analyze();
      return violations.map((v) => ({ id: v.id, nodes: v.nodes.length }));
    },
  };
}
