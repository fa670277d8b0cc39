// The built pages in headless Chromium against a fake native side.
import path from "node:path";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { eventScript, usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
const open = browser.open;
let page: Page;
// The calls of these channels only: the drop page's own script talks to the native side too.
const callsOf = (...channels: string[]) => native.calls.filter((c) => channels.includes(c.channel));
beforeEach(() => {
  page = browser.page();
});

describe("built pages", () => {
  it("each page has its title, language, root element and scripts in order", async () => {
    const titles: Record<string, string> = {
      drop: "Tovik",
      toast: "Tovik",
      editor: "Tovik Editor",
      settings: "Settings",
      file_actions: "Actions",
      multi_file_actions: "Actions",
      cloud_actions: "Cloud Actions",
      pdf_tools: "PDF Tools",
      options: "Options",
      general_actions: "General Actions",
      position_actions: "Position Actions",
      quick_actions: "Quick Actions",
      folder_rename: "Rename Folder",
    };
    for (const [window, title] of Object.entries(titles)) {
      await open(window);
      const shape = await page.evaluate(() => ({
        title: document.title,
        lang: document.documentElement.lang,
        body: [...document.body.children].map((e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : `.${e.className}`}`),
        medium: document.body.classList.contains("medium"),
        scripts: [...document.scripts].map((s) => ({
          src: new URL(s.src).pathname,
          module: s.type === "module",
        })),
      }));
      expect(shape.title, window).toBe(title);
      expect(shape.lang).toBe("en");
      // The root, and the page's own tooltip beside it.
      expect(shape.body, window).toEqual(["div#root", "div.page-tip"]);
      expect(shape.medium, window).toBe(window !== "drop" && window !== "toast");
      expect(shape.scripts[0]).toEqual({ src: "/__tovik/shell.js", module: true });
      expect(shape.scripts.every((s) => s.module)).toBe(true);
      const names = shape.scripts.map((s) => path.basename(s.src));
      const framework = names.findIndex((n) => /^(framework|libraries)-/.test(n));
      const client = names.findIndex((n) => n.startsWith("client-"));
      expect(client, window).toBeGreaterThan(0);
      if (framework >= 0) expect(framework).toBeLessThan(client);
    }
    await page.goto(`${browser.server().url}/index.html`);
    expect(await page.title()).toBe("Tovik");
    expect(await page.evaluate(() => document.body.childElementCount)).toBe(0);
  });

  it("loads the bundled fonts and asks nothing of any other host", async () => {
    await open();
    const weights = await page.evaluate(async () => {
      const loaded: number[] = [];
      for (const weight of [300, 400, 500, 600]) {
        const faces = await document.fonts.load(`${weight} 16px InterDisplay`);
        if (faces.some((f) => f.family === "InterDisplay" && f.weight === String(weight)))
          loaded.push(weight);
      }
      return loaded;
    });
    expect(weights).toEqual([300, 400, 500, 600]);
    expect(browser.requested().filter((url) => url.endsWith(".woff2"))).toHaveLength(4);
    expect(browser.requested().filter((url) => !url.startsWith(`${browser.server().url}/`))).toEqual([]);
  });
});

describe("page client against the native side", () => {
  it("reads the theme synchronously at start and follows theme events", async () => {
    await open();
    expect(native.syncRequests).toEqual([
      { contentType: "application/json", body: { channel: "get-theme", args: [] } },
    ]);
    const look = () =>
      page.evaluate(() => ({
        theme: document.documentElement.getAttribute("data-theme"),
        text: getComputedStyle(document.body).color,
      }));
    expect(await look()).toEqual({ theme: "light", text: "rgb(17, 17, 17)" });
    await page.evaluate(eventScript("tovik:theme-changed", "dark"));
    expect(await look()).toEqual({ theme: "dark", text: "rgb(255, 255, 255)" });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.evaluate(eventScript("tovik:theme-changed", "system"));
    expect(await look()).toEqual({ theme: null, text: "rgb(255, 255, 255)" });
    await page.emulateMedia({ colorScheme: "light" });
    expect(await look()).toEqual({ theme: null, text: "rgb(17, 17, 17)" });
  });

  it("invokes with bytes both ways and gets the native error's text on failure", async () => {
    native.handlers.set("save-image-to-storage", (params) => {
      const { buffer, filename } = params as { buffer: { $bytes: string }; filename: string };
      return { name: filename, echo: buffer, size: Buffer.from(buffer.$bytes, "base64").length };
    });
    native.handlers.set("rename-file", () => {
      throw new Error("storage: invalid name");
    });
    await open();
    const answer = await page.evaluate(async () => {
      const saved = await window.electronAPI.storeFile<{ name: string; echo: Uint8Array; size: number }>({
        buffer: new Uint8Array([104, 105, 0, 255]),
        filename: "hi.bin",
      });
      let failure = "";
      await window.electronAPI.renameFile({}, "a/b").catch((err: Error) => (failure = err.message));
      return {
        name: saved.name,
        size: saved.size,
        echo: [...saved.echo],
        bytes: saved.echo instanceof Uint8Array,
        failure,
      };
    });
    expect(answer).toEqual({
      name: "hi.bin",
      size: 4,
      echo: [104, 105, 0, 255],
      bytes: true,
      failure: "storage: invalid name",
    });
    expect(callsOf("save-image-to-storage")[0]).toEqual({
      operation: "Invoke",
      channel: "save-image-to-storage",
      args: [{ buffer: { $bytes: "aGkA/w==" }, filename: "hi.bin" }],
    });
  });

  it("sends without waiting for an answer", async () => {
    native.handlers.set("hide-drop-window-animated", () => "ignored");
    await open();
    expect(await page.evaluate(() => window.electronAPI.hideDropWindowAnimated())).toBeUndefined();
    await expect
      .poll(() => callsOf("hide-drop-window-animated"))
      .toEqual([{ operation: "Send", channel: "hide-drop-window-animated", args: [0] }]);
  });

  it("delivers events, including one queued before the client was ready", async () => {
    // A channel the drop page itself doesn't listen to, so the held message waits for this test.
    await page.addInitScript(eventScript("cloud-status-changed", [{ name: "early.png" }]));
    await open();
    await page.evaluate(() => {
      const w = window as unknown as { got: unknown[] };
      w.got = [];
      window.electronAPI.onCloudStatusChanged((files: unknown) => w.got.push(files));
      window.electronAPI.onDragEnd((outside: boolean, keep: boolean) => w.got.push([outside, keep]));
    });
    await page.evaluate(eventScript("drag-end", true, false));
    await page.evaluate(eventScript("cloud-status-changed", [{ name: "late.png", thumb: { $bytes: "AQ==" } }]));
    const got = await page.evaluate(() =>
      (window as unknown as { got: unknown[] }).got.map((v) =>
        JSON.stringify(v, (_k, x) => (x instanceof Uint8Array ? [...x] : x)),
      ),
    );
    expect(got).toEqual(['[{"name":"early.png"}]', "[true,false]", '[{"name":"late.png","thumb":[1]}]']);
  });

  it("answers synchronous requests and throws their failures", async () => {
    await open();
    native.syncAnswers.set("get-active-folder", { result: "Work" });
    expect(await page.evaluate(() => window.electronAPI.getActiveFolder())).toBe("Work");
    const failure = () =>
      page.evaluate(() => {
        try {
          window.electronAPI.getActiveFolder();
          return "";
        } catch (err) {
          return (err as Error).message;
        }
      });
    native.syncAnswers.set("get-active-folder", { error: "settings: unreadable" });
    expect(await failure()).toBe("settings: unreadable");
    native.syncAnswers.set("get-active-folder", 500);
    expect(await failure()).toBe("sendSync get-active-folder: HTTP 500");
  });

  it("turns a drop into an import: notice with the drop id, then markers, then bytes", async () => {
    native.handlers.set("tovik:resolve-dropped-files", (markers) => (markers as string[]).map(() => ""));
    native.handlers.set("save-image-to-storage", (params) => ({
      name: (params as { filename: string }).filename,
    }));
    await open();
    const result = await page.evaluate(async () => {
      const file = new File(["dropped bytes"], "photo.png", { type: "image/png" });
      const data = new DataTransfer();
      data.items.add(file);
      const drop = new DragEvent("drop", {
        dataTransfer: data,
        clientX: 40,
        clientY: 12,
        bubbles: true,
        cancelable: true,
      });
      document.body.dispatchEvent(drop);
      const marker = window.electronAPI.getPathForFile(file);
      const stored = await window.electronAPI.importFilesFromPaths([marker], "Tovik");
      return { marker, stored, cancelled: drop.defaultPrevented };
    });
    expect(native.drops).toEqual([{ notice: "file:drop:40:12", dropId: "1" }]);
    expect(result).toEqual({ marker: "tovik-drop:1/0", stored: [{ name: "photo.png" }], cancelled: true });
    expect(callsOf("tovik:resolve-dropped-files", "save-image-to-storage").map((c) => [c.channel, c.args])).toEqual([
      ["tovik:resolve-dropped-files", [["tovik-drop:1/0"]]],
      [
        "save-image-to-storage",
        [
          {
            buffer: { $bytes: Buffer.from("dropped bytes").toString("base64") },
            filename: "photo.png",
            extension: "png",
            folder: "Tovik",
          },
        ],
      ],
    ]);
  });

  it("shows the context menu only over editable text", async () => {
    await open();
    const prevented = await page.evaluate(() => {
      document.getElementById("root")!.innerHTML = "<p>name</p><input>";
      return ["p", "input"].map((selector) => {
        const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        document.querySelector(selector)!.dispatchEvent(event);
        return event.defaultPrevented;
      });
    });
    expect(prevented).toEqual([true, false]);
  });
});
